#include "foundation/window/main_window.h"

#include "foundation/app_error.h"

#include <QCoreApplication>
#include <QEvent>

namespace gp {

namespace {
class CloseGuard : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

QQuickWindow& QuickMainWindow::window() const {
    if (!m_window)
        throw AppError(QStringLiteral("The main window is gone"));
    return *m_window;
}

bool QuickMainWindow::isVisible() const { return m_window && m_window->isVisible(); }

bool QuickMainWindow::isMinimized() const {
    return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

bool QuickMainWindow::isFocused() const { return m_window && m_window->isActive(); }

void QuickMainWindow::restore() {
    QQuickWindow& w = window();
    w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
}

void QuickMainWindow::showActive() {
    QQuickWindow& w = window();
    w.show();
    w.raise();
    w.requestActivate();
}

void QuickMainWindow::focus() { window().requestActivate(); }

void QuickMainWindow::setSkipTaskbar(bool skip) {
    QQuickWindow& w = window();
    if (!m_taskbar)
        return;
    try {
        m_taskbar->setSkipTaskbar(w, skip);
    } catch (const std::exception& e) {
        throw AppError(QString::fromUtf8(e.what()));
    }
}

void QuickMainWindow::hide() { window().hide(); }

void QuickMainWindow::setPreventClose(bool prevent) {
    QQuickWindow& w = window();
    if (prevent && !m_closeGuard) {
        m_closeGuard = std::make_unique<CloseGuard>();
        w.installEventFilter(m_closeGuard.get());
    } else if (!prevent && m_closeGuard) {
        w.removeEventFilter(m_closeGuard.get());
        m_closeGuard.reset();
    }
}

void QuickMainWindow::destroy() {
    if (!window().close())
        throw AppError(QStringLiteral("The main window did not close"));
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
    return std::make_shared<QuickMainWindow>(host.window.data(), host.taskbar);
}

QCoro::Task<> showAppWindow(MainWindow& window) {
    if (window.isMinimized())
        window.restore();
    window.showActive();
    window.focus();
    window.setSkipTaskbar(false);
    co_return;
}

QCoro::Task<> hideWindowFromTaskbar(MainWindow& window) {
    window.hide();
    window.setSkipTaskbar(true);
    co_return;
}

bool isAppWindowFocused(const MainWindow& window) {
    return window.isVisible() && !window.isMinimized() && window.isFocused();
}

} // namespace gp
