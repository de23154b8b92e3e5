#pragma once
// The one orderly exit of the process, whoever asks for it (the tray's quit entry, the window's
// close button with close-to-tray off, the quit key): the window hides, the tray icon goes and
// peers hear the exit announcement (both at most 400 ms together), then the window goes, which
// ends the app; where that fails the process ends with 0 anyway.

#include "foundation/timing/one_shot_timer.h"
#include "foundation/window/main_window.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace gp {

// What the exit works on; every step may be missing (a test, a start that is not that far).
struct ExitSteps {
    // The main window; none off a desktop.
    std::shared_ptr<MainWindow> window;
    // Removes the tray icon. May raise.
    std::function<void()> removeTray;
    // Sends the UDP exit announcement; it returns at once where there is nothing to announce
    // (before the providers exist no server or discovery ran).
    std::function<QCoro::Task<>()> announceExit;
    TimerFactory timers = systemTimerFactory();
    // Ends the process with the code once the event loop runs.
    std::function<void(int)> endProcess;
};

// The exit with its steps and its once-only flag; the process has one, tests make their own.
class AppExit {
public:
    // The two clean-ups together may hold the exit up this long.
    static constexpr std::chrono::milliseconds kCleanupBound{400};

    explicit AppExit(ExitSteps steps = {});
    void setSteps(ExitSteps steps) { m_steps = std::move(steps); }

    // Runs once: a second call, from anyone, returns at once. Never raises; every failed step
    // is logged at WARNING under "TrayHelper" and the steps after it still run.
    QCoro::Task<> exitApp(bool alreadyHidden);

private:
    ExitSteps m_steps;
    bool m_exiting = false;
};

// The process's exit; the start-up gives it its steps.
AppExit& appExit();

// exitApp(alreadyHidden = false): the process's exit. `alreadyHidden` says that the caller (the
// window's close handler) hid the window already. g++ 12 [default-arguments]
QCoro::Task<> exitApp(bool alreadyHidden);
QCoro::Task<> exitApp();

} // namespace gp
