/*
 * A popup is created from QML with its starting properties, shown on the navigator and awaited
 * until its route ends. The two confirmation calls take their answer from the route's result. The
 * save dialog works differently: its view model reports the path by signal, the path is put in a
 * shared slot, and the popup is then closed, so the slot and not the route's result is returned.
 */
#include "screens/dialogs/dialogs.h"

#include "screens/dialogs/save_file_view_model.h"
#include "screens/kit/view_kit.h"
#include "screens/navigation/navigator.h"

#include <QDir>
#include <QPointer>

#include <memory>

namespace gp {

namespace {
QUrl dialogView(const char* name) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/dialogs/") +
                QString::fromLatin1(name));
}

// An empty result, from a popup that ended without a value, stays distinct from false, so callers
// can tell a dismissal from a refusal.
std::optional<bool> asAnswer(const RouteResult& result) {
    if (!result)
        return std::nullopt;
    return result->toBool();
}
} // namespace

QCoro::Task<std::optional<bool>> showConfirmDialog(Navigator& navigator, QString title,
                                                   QString message) {
    QObject* dialog = navigator.createPopup(
        dialogView("ConfirmDialog.qml"),
        {{QStringLiteral("title"), title}, {QStringLiteral("message"), message}});
    auto shown = navigator.showPopup(dialog);
    co_return asAnswer(co_await std::move(shown));
}

QCoro::Task<std::optional<bool>> showConfirmSheet(Navigator& navigator, QString title,
                                                  QString message, QString buttonLabel,
                                                  bool destructive) {
    QObject* sheet = navigator.createPopup(dialogView("ConfirmSheet.qml"),
                                           {{QStringLiteral("title"), title},
                                            {QStringLiteral("message"), message},
                                            {QStringLiteral("buttonLabel"), buttonLabel},
                                            {QStringLiteral("destructive"), destructive}});
    auto shown = navigator.showPopup(sheet);
    co_return asAnswer(co_await std::move(shown));
}

QCoro::Task<std::optional<QString>> showSaveDialog(Navigator& navigator, QString suggestedName,
                                                   QString folder) {
    auto model = std::make_unique<SaveFileViewModel>(
        folder.isEmpty() ? QDir::homePath() : std::move(folder), std::move(suggestedName));
    // Shared between this coroutine and the handler below, so the slot lives as long as either
    // holds it. It stays empty unless a path is chosen.
    auto answer = std::make_shared<std::optional<QString>>();
    QObject* dialog = navigator.createPopup(
        dialogView("SaveFileDialog.qml"),
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model.get())}});
    const QPointer<QObject> popup(dialog);
    // The path is stored before the popup is closed, because closing can resume the coroutine,
    // which then reads the slot.
    QObject::connect(model.get(), &SaveFileViewModel::chosen, dialog,
                     [answer, popup](QString path) {
                         *answer = std::move(path);
                         if (popup)
                             QMetaObject::invokeMethod(popup.data(), "close");
                     });
    QObject::connect(model.get(), &SaveFileViewModel::cancelled, dialog, [popup] {
        if (popup)
            QMetaObject::invokeMethod(popup.data(), "close");
    });
    // Until here the unique_ptr frees the model if creating the popup throws; from here the dialog
    // owns it, so the model lives as long as the view bound to it.
    model.release()->setParent(dialog);
    auto shown = navigator.showPopup(dialog);
    co_await std::move(shown);
    co_return *answer;
}

} // namespace gp
