#include "screens/dialogs/dialogs.h"

#include "foundation/app_error.h"
#include "foundation/async/shared_completion.h"
#include "screens/kit/view_kit.h"
#include "screens/navigation/navigator.h"

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace gp {

namespace {
QUrl dialogView(const char* name) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/dialogs/") +
                QString::fromLatin1(name));
}

// Answers the dialog's choice once: the path when accepted, none when rejected or destroyed.
class SaveDialogAnswer : public QObject {
    Q_OBJECT
public:
    explicit SaveDialogAnswer(QObject* dialog) : QObject(dialog), m_dialog(dialog) {
        connect(dialog, SIGNAL(accepted()), this, SLOT(accepted()));
        connect(dialog, SIGNAL(rejected()), this, SLOT(rejected()));
    }
    ~SaveDialogAnswer() override { chosen.complete(std::nullopt); }

    SharedCompletion<std::optional<QString>> chosen;

private slots:
    void accepted() {
        chosen.complete(m_dialog->property("selectedFile").toUrl().toLocalFile());
        m_dialog->deleteLater();
    }
    void rejected() {
        chosen.complete(std::nullopt);
        m_dialog->deleteLater();
    }

private:
    QObject* m_dialog;
};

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

QCoro::Task<std::optional<QString>> showSaveDialog(Navigator& navigator, QString suggestedName) {
    QQmlComponent component(&navigator.engine(), dialogView("SaveFileDialog.qml"));
    if (!component.isReady())
        throw AppError(QStringLiteral("The save dialog could not be loaded: ") +
                       component.errorString());
    QObject* dialog = component.createWithInitialProperties(
        {{QStringLiteral("suggestedName"), suggestedName},
         {QStringLiteral("folder"), QUrl::fromLocalFile(QDir::homePath())}},
        navigator.engine().rootContext());
    if (!dialog)
        throw AppError(QStringLiteral("The save dialog could not be created: ") +
                       component.errorString());
    dialog->setParent(&navigator);
    if (navigator.stack())
        dialog->setProperty("parentWindow",
                            QVariant::fromValue<QWindow*>(navigator.stack()->window()));
    auto* answer = new SaveDialogAnswer(dialog);
    const auto chosen = answer->chosen;
    QMetaObject::invokeMethod(dialog, "open");
    co_return co_await chosen.wait();
}

} // namespace gp

#include "dialogs.moc"
