/*
 * Turns window events into two flows: moves and resizes are remembered and written after a quiet
 * delay, and a close request runs a coroutine that hides the window, saves its bounds and then
 * stays in the tray or exits. Both flows share the remembered place and size and the save
 * coroutine. The closing flag keeps a second close from starting and holds back new delayed saves
 * meanwhile. Work that resumes after a timer or a wait checks a QPointer before it touches the
 * watcher.
 */
#include "screens/root/window_watcher.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "foundation/timing/timer_wait.h"
#include "foundation/utils/platform.h"
#include "foundation/window/window_bounds.h"
#include "screens/root/first_frame.h"

#include <QPointer>

namespace gp {

namespace {

const Logger& watcherLog() {
    return Logger::get(QStringLiteral("WindowWatcher"));
}

void warn(const QString& message, const std::exception& e) {
    watcherLog().warning(message, errorText(e));
}

} // namespace

// m_window refers to the object m_windowHeld keeps alive, and m_saveTimer is made by m_timers, so
// the class must declare these members in that order.
MainWindowWatcher::MainWindowWatcher(std::shared_ptr<MainWindow> window,
                                     std::shared_ptr<WindowDimensionsStore> store, Shell shell,
                                     TimerFactory timers, QObject* parent)
    : QObject(parent), m_windowHeld(std::move(window)), m_window(*m_windowHeld),
      m_store(std::move(store)), m_shell(std::move(shell)), m_timers(std::move(timers)),
      m_saveTimer(m_timers()) {}

MainWindowWatcher::~MainWindowWatcher() {
    if (m_listener >= 0)
        m_window.removeEventListener(m_listener);
}

void MainWindowWatcher::start(FirstFrame& firstFrame) {
    // A negative id means not listening yet, so a second start does not register the listener
    // twice.
    if (m_listener < 0)
        m_listener = m_window.addEventListener([this](WindowEvent event) { onWindowEvent(event); });
    if (!isDesktop())
        return;
    QPointer<MainWindowWatcher> self(this);
    firstFrame.onFirstFrame([self] {
        if (self)
            self->enablePreventClose();
    });
}

void MainWindowWatcher::enablePreventClose() {
    try {
        m_shell.setPreventClose(true);
    } catch (const std::exception& e) {
        warn(QStringLiteral("Failed to set prevent close"), e);
    }
}

void MainWindowWatcher::onWindowEvent(WindowEvent event) {
    switch (event) {
    case WindowEvent::close:
        handleWindowClose();
        return;
    case WindowEvent::moved:
        try {
            m_position = m_window.position();
        } catch (const std::exception&) {
            return; // the window is gone: nothing to remember
        }
        scheduleWindowDimensionsSave();
        return;
    case WindowEvent::resized:
        try {
            m_size = m_window.size();
        } catch (const std::exception&) {
            return;
        }
        scheduleWindowDimensionsSave();
        return;
    case WindowEvent::focus:
        return; // nothing of the watcher's own depends on the focus
    }
}

void MainWindowWatcher::scheduleWindowDimensionsSave() {
    // The close makes its own save, so events that arrive while it runs need no timer.
    if (m_closing)
        return;
    QPointer<MainWindowWatcher> self(this);
    m_saveTimer->start(kSaveDelay, [self] {
        if (self)
            runDetached(self->saveLogged(), QStringLiteral("Failed to persist window dimensions"),
                        QStringLiteral("WindowWatcher"));
    });
}

QCoro::Task<> MainWindowWatcher::saveLogged() {
    try {
        co_await saveWindowDimensions();
    } catch (const std::exception& e) {
        warn(QStringLiteral("Failed to persist window dimensions"), e);
    }
}

QCoro::Task<> MainWindowWatcher::saveWindowDimensions() {
    // Before the first move or resize event nothing is remembered, so the window itself is asked;
    // the answer is kept for later saves.
    if (!m_position)
        m_position = m_window.position();
    if (!m_size)
        m_size = m_window.size();
    // A save that outlives its 250 ms at a close may outlive the watcher too: it keeps the
    // store and its values in its own frame.
    const std::shared_ptr<WindowDimensionsStore> store = m_store;
    if (!store || !isPositionOnAnyDisplay(m_window.displays(), m_position))
        co_return;
    const QPointF position = *m_position;
    const QSizeF size = *m_size;
    co_await store->write(position, size);
}

void MainWindowWatcher::handleWindowClose() {
    if (!isDesktop() || m_closing)
        return;
    m_closing = true;
    runDetached(close(), QStringLiteral("Failed to close window"), QStringLiteral("WindowWatcher"));
}

QCoro::Task<> MainWindowWatcher::close() {
    QPointer<MainWindowWatcher> self(this);
    // A delayed save still pending would otherwise run beside the one made below.
    m_saveTimer->stop();
    // Without a tray host a window hidden to the tray could never be brought back, and a
    // minimised one could never be quit from: the close then exits, as with close-to-tray off.
    const bool toTray = m_shell.closeToTray() && m_shell.trayAvailable();

    bool hidden = false;
    try {
        // Hiding comes before the save, so the user does not watch the window linger for up to 250
        // ms.
        m_shell.hide();
        hidden = true;
    } catch (const std::exception& e) {
        warn(QStringLiteral("Failed to hide window while closing"), e);
    }

    try {
        if (!co_await finishesWithin(saveWindowDimensions(), m_timers, kCloseSaveBound))
            watcherLog().warning(
                QStringLiteral("Failed to persist window dimensions while closing"),
                QStringLiteral("Timed out after 250 ms"));
    } catch (const std::exception& e) {
        warn(QStringLiteral("Failed to persist window dimensions while closing"), e);
    }
    // The watcher may have been destroyed during the wait; members are used again only past this
    // check.
    if (!self)
        co_return;

    if (!toTray) {
        try {
            co_await m_shell.exitApp(hidden);
        } catch (const std::exception& e) {
            // After a failed exit the close button must work again. After a successful one the
            // flag stays set, so further close requests are ignored.
            if (self)
                m_closing = false;
            warn(QStringLiteral("Failed to close window"), e);
        }
        co_return;
    }

    if (hidden && isCurrentPlatformIn({TargetPlatform::macos})) {
        try {
            m_window.setSkipTaskbar(true);
        } catch (const std::exception& e) {
            warn(QStringLiteral("Failed to remove hidden window from taskbar"), e);
        }
    }
    // The tray was wanted but hiding failed, so minimising at least gets the window out of the
    // way.
    if (!hidden) {
        try {
            m_window.minimize();
        } catch (const std::exception& e) {
            warn(QStringLiteral("Failed to minimize window after hide failure"), e);
        }
    }
    m_closing = false;
}

} // namespace gp
