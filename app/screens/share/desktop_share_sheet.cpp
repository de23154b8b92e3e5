#include "screens/share/desktop_share_sheet.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/system_opener.h"
#include "texts/translations.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>


namespace gp {

namespace {

enum class Choice { none, copy, open };

// Reports the menu's end once: the chosen entry, or none when it closed without one. A menu
// emits aboutToHide before it triggers the chosen action, so "none" waits one turn of the loop.
class MenuOutcome : public QObject {
    Q_OBJECT
public:
    explicit MenuOutcome(QMenu* menu) : QObject(menu) {
        connect(menu, &QMenu::aboutToHide, this, [this] {
            QTimer::singleShot(0, this, [this] { report(Choice::none); });
        });
    }
    void report(Choice choice) {
        if (m_done)
            return;
        m_done = true;
        m_choice = choice;
        emit ended();
    }
    Choice choice() const { return m_choice; }
signals:
    void ended();

private:
    bool m_done = false;
    Choice m_choice = Choice::none;
};

// Below the anchor, or above it when the menu would run past the window's bottom edge (the
// share buttons sit at the bottom of the window), and never past its right edge.
QPoint menuPosition(QRectF anchor, QWindow* window, QSize menu) {
    if (!window)
        return QCursor::pos();
    QPointF at = anchor.bottomLeft();
    if (at.y() + menu.height() > window->height() && anchor.top() - menu.height() >= 0)
        at.setY(anchor.top() - menu.height());
    if (at.x() + menu.width() > window->width())
        at.setX(std::max<qreal>(0, window->width() - menu.width()));
    return window->mapToGlobal(at.toPoint());
}

// The menu in the colours of the window it opens over (a Quick window's ground is the theme's
// background), its text in black or white, whichever reads on it; a window of no colour of its
// own leaves the menu as the style draws it.
QString menuStyleFor(QWindow* window) {
    const auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick)
        return {};
    const QColor ground = quick->color();
    const QColor text = ground.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(0x1C, 0x1B, 0x1F);
    const auto rgba = [](QColor c, qreal alpha) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(alpha);
    };
    return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3;"
                          " padding: 8px 0px; }"
                          " QMenu::item { padding: 10px 28px 10px 20px; }"
                          " QMenu::item:selected { background: %4; }")
        .arg(ground.name(), text.name(), rgba(text, 0.2), rgba(text, 0.12));
}

// The line is built out here: g++ 12 [string-literals]
void logOpenerStatus(int status) {
    Logger::get(QStringLiteral("Share"))
        .warning(QString::fromLatin1(kSystemOpener) + QStringLiteral(" exited with ") +
                 QString::number(status));
}

QCoro::Task<int> systemOpener(QString path) {
    auto opened = openWithSystem(std::move(path));
    co_return co_await std::move(opened);
}

} // namespace

DesktopShareSheet::DesktopShareSheet(Opener opener)
    : m_opener(opener ? std::move(opener) : Opener(&systemOpener)) {}

QMimeData* DesktopShareSheet::clipboardData(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied = "copy";
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls << url;
        copied += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    return data;
}

QCoro::Task<ShareOutcome> DesktopShareSheet::share(QStringList paths, QRectF anchor,
                                                   QWindow* window) {
    const auto texts = currentTranslations();
    // Parentless: a widget menu over a Quick window. Deleted from the event loop, after the
    // signal that ended it has returned.
    LaterDeleted<QMenu> menu(new QMenu);
    menu->setObjectName(QLatin1String(kMenuName));
    menu->setStyleSheet(menuStyleFor(window));
    auto* outcome = new MenuOutcome(menu.get());
    QAction* copy = menu->addAction(texts->common().copy());
    QAction* open = menu->addAction(texts->captureTab().open());
    QObject::connect(copy, &QAction::triggered, outcome,
                     [outcome] { outcome->report(Choice::copy); });
    QObject::connect(open, &QAction::triggered, outcome,
                     [outcome] { outcome->report(Choice::open); });
    menu->popup(menuPosition(anchor, window, menu->sizeHint()));

    co_await signalFromEventLoop(outcome, &MenuOutcome::ended);
    const Choice chosen = outcome->choice();
    if (chosen == Choice::copy) {
        QGuiApplication::clipboard()->setMimeData(clipboardData(paths));
        co_return ShareOutcome::copied;
    }
    if (chosen != Choice::open)
        co_return ShareOutcome::dismissed;
    // A failure to start the opener fails the share; an opener that ran and reported an
    // error has shown the user its own message.
    for (const QString& path : paths) {
        auto opened = m_opener(path);
        const int status = co_await std::move(opened);
        if (status != 0)
            logOpenerStatus(status);
    }
    co_return ShareOutcome::success;
}

std::shared_ptr<ShareSheet> ShareSheetProvider::create(ProviderContainer&) {
    return std::make_shared<DesktopShareSheet>();
}

} // namespace gp

#include "desktop_share_sheet.moc"
