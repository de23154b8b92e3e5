/*
 * Drives the host's QQuickWindow behind the MainWindow interface and turns its signals and close
 * events into WindowEvents for the registered listeners. Operations on the window reach it through
 * window(), which raises once the window is gone, while the visible, minimised and focused queries
 * answer false instead. Close requests pass through an event filter that reads the prevention flag
 * at the moment of the close, so changing the flag takes effect without installing the filter
 * again. The free functions at the end combine these operations to show and hide the app.
 */
#include "foundation/window/main_window.h"

#include "foundation/app_error.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace gp {

namespace {

// Hands the window's close requests to `onClose` while `prevent` says so; the window then
// stays open.
class CloseFilter final : public QObject {
public:
    CloseFilter(std::function<bool()> prevent, std::function<void()> onClose)
        : m_prevent(std::move(prevent)), m_onClose(std::move(onClose)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || !m_prevent())
            return QObject::eventFilter(watched, event);
        // Ignoring the event makes QWindow::close() answer false, and returning true keeps the
        // event from the window's own handler.
        event->ignore();
        m_onClose();
        return true;
    }

private:
    std::function<bool()> m_prevent;
    std::function<void()> m_onClose;
};

WindowDisplay describe(const QScreen& screen) {
    return {QRectF(screen.geometry()), QRectF(screen.availableGeometry())};
}

} // namespace

// m_events is both the event filter and the context of the connections below, so destroying it
// also cuts the connections whose lambdas hold this object's pointer.
QuickMainWindow::QuickMainWindow(QQuickWindow* window, engine::Taskbar* taskbar)
    : m_window(window), m_taskbar(taskbar),
      m_events(std::make_unique<CloseFilter>([this] { return m_preventClose; },
                                             [this] { notify(WindowEvent::close); })) {
    // Without a window the object is still usable: it behaves like one whose window is gone.
    if (!window)
        return;
    window->installEventFilter(m_events.get());
    QObject* context = m_events.get();
    const auto moved = [this] { notify(WindowEvent::moved); };
    const auto resized = [this] { notify(WindowEvent::resized); };
    QObject::connect(window, &QWindow::xChanged, context, moved);
    QObject::connect(window, &QWindow::yChanged, context, moved);
    QObject::connect(window, &QWindow::widthChanged, context, resized);
    QObject::connect(window, &QWindow::heightChanged, context, resized);
    // The signal comes on losing activation too; only gaining it is reported as focus.
    QObject::connect(window, &QWindow::activeChanged, context, [this] {
        if (m_window && m_window->isActive())
            notify(WindowEvent::focus);
    });
}

QuickMainWindow::~QuickMainWindow() {
    // The window may have been destroyed before this object; the QPointer is null then.
    if (m_window)
        m_window->removeEventFilter(m_events.get());
}

void QuickMainWindow::notify(WindowEvent event) {
    // A listener may remove itself (or another) while it runs.
    const auto listeners = m_listeners;
    // The loop runs over the copy, so changes to the map cannot invalidate it, and the lookup in
    // the live map skips a listener that an earlier one has just removed. A listener added
    // meanwhile hears the next event first.
    for (const auto& [id, listener] : listeners)
        if (m_listeners.count(id))
            listener(event);
}

QQuickWindow& QuickMainWindow::window() const {
    if (!m_window)
        throw AppError(QStringLiteral("The main window is gone"));
    return *m_window;
}

bool QuickMainWindow::isVisible() const {
    return m_window && m_window->isVisible();
}

bool QuickMainWindow::isMinimized() const {
    return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

bool QuickMainWindow::isFocused() const {
    return m_window && m_window->isActive();
}

void QuickMainWindow::restore() {
    QQuickWindow& w = window();
    // Clears the minimised bit alone, so a window that was maximised before comes back maximised.
    w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
}

void QuickMainWindow::showActive() {
    QQuickWindow& w = window();
    w.show();
    w.raise();
    w.requestActivate();
}

void QuickMainWindow::focus() {
    window().requestActivate();
}

void QuickMainWindow::setSkipTaskbar(bool skip) {
    // Fetched before the taskbar check, so a gone window raises even where there is no taskbar.
    QQuickWindow& w = window();
    if (!m_taskbar)
        return;
    try {
        m_taskbar->setSkipTaskbar(w, skip);
    } catch (const std::exception& e) {
        // The interface promises AppError, so another standard exception is turned into one that
        // keeps its text.
        throw AppError(QString::fromUtf8(e.what()));
    }
}

std::optional<WindowDisplay> QuickMainWindow::primaryDisplay() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return describe(*screen);
}

QList<WindowDisplay> QuickMainWindow::displays() const {
    QList<WindowDisplay> all;
    for (const QScreen* screen : QGuiApplication::screens())
        all << describe(*screen);
    return all;
}

void QuickMainWindow::setMinimumSize(QSizeF size) {
    window().setMinimumSize(QSize(qRound(size.width()), qRound(size.height())));
}

void QuickMainWindow::setPosition(QPointF position) {
    window().setPosition(qRound(position.x()), qRound(position.y()));
}

void QuickMainWindow::setSize(QSizeF size) {
    window().resize(qRound(size.width()), qRound(size.height()));
}

void QuickMainWindow::center() {
    QQuickWindow& w = window();
    const QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The free area need not start at 0, so its origin is added: with an area at x 100 that is
    // 1800 wide, a window 1000 wide goes to 100 + 400 = 500. A window wider than the area gets a
    // negative offset and sticks out on both sides.
    w.setPosition(area.x() + (area.width() - w.width()) / 2,
                  area.y() + (area.height() - w.height()) / 2);
}

QPointF QuickMainWindow::position() const {
    return QPointF(window().position());
}

QSizeF QuickMainWindow::size() const {
    return QSizeF(window().size());
}

void QuickMainWindow::minimize() {
    window().showMinimized();
}

int QuickMainWindow::addEventListener(WindowEventListener listener) {
    // Ids count up and are not handed out again, so removing with an old id cannot hit a newer
    // listener.
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void QuickMainWindow::removeEventListener(int id) {
    m_listeners.erase(id);
}

void QuickMainWindow::hide() {
    window().hide();
}

void QuickMainWindow::setPreventClose(bool prevent) {
    // Called for its check alone: it raises when the window is gone, before the flag changes.
    window();
    m_preventClose = prevent;
}

void QuickMainWindow::destroy() {
    // close() answers false when the close event was ignored, as it is while prevention is on, so
    // callers turn that off first.
    if (!window().close())
        throw AppError(QStringLiteral("The main window did not close"));
    // This only asks the loop to end; control still returns to the caller.
    QCoreApplication::exit(0);
}

void QuickMainWindow::setBrightness(Brightness brightness) {
    QQuickWindow& w = window();
    if (!m_taskbar)
        return;
    try {
        m_taskbar->setDarkTitleBar(w, brightness == Brightness::dark);
    } catch (const std::exception& e) {
        throw AppError(QString::fromUtf8(e.what()));
    }
}

std::shared_ptr<MainWindow> MainWindowProvider::create(ProviderContainer& container) {
    const HostHandles& host = container.read<HostHandlesProvider>();
    // The new object refers to the host's window and taskbar without owning either.
    return std::make_shared<QuickMainWindow>(host.window.data(), host.taskbar);
}

QCoro::Task<> showAppWindow(MainWindow& window) {
    // The first step that raises skips the rest, so a window that cannot be shown does not get its
    // taskbar entry back.
    if (window.isMinimized())
        window.restore();
    window.showActive();
    window.focus();
    window.setSkipTaskbar(false);
    co_return;
}

QCoro::Task<> hideWindowFromTaskbar(MainWindow& window) {
    // Hiding comes first: if it raises, the taskbar entry is left as it was and the window can
    // still be reached there.
    window.hide();
    window.setSkipTaskbar(true);
    co_return;
}

bool isAppWindowFocused(const MainWindow& window) {
    return window.isVisible() && !window.isMinimized() && window.isFocused();
}

} // namespace gp
