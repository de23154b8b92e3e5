/*
 * Runs the process's exit as one coroutine: it hides the window, starts the two clean-ups, waits
 * for them or for the time bound, then destroys the window or ends the process. The clean-ups and
 * the timer share one Cleanups object, and whichever settles its outcome first lets the exit go
 * on. The steps must be set before the exit is asked for, because exitApp works on a copy taken at
 * its start.
 */
#include "foundation/window/exit_app.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/async/shared_completion.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace gp {

namespace {

const Logger& exitLog() {
    return Logger::get(QStringLiteral("TrayHelper"));
}

// Queued: an exit asked for before the host's loop runs would otherwise be lost.
void endProcessLater(int code) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}

// The clean-ups' joint outcome: none once both ended well, else the first failure's text, or
// the bound's when it is over first. An announcement still running then goes on unawaited.
struct Cleanups {
    SharedCompletion<std::optional<QString>> outcome;
    // One for the tray removal, one for the announcement. A missing step must report itself
    // finished as well, or the count would stay above 0 and the exit would wait for the bound.
    int pending = 2;
    void finished(std::optional<QString> failure = std::nullopt) {
        // A failure does not count down, so the other clean-up's success then only brings pending
        // from 2 to 1 and cannot report a good end.
        if (failure)
            outcome.complete(std::move(failure));
        else if (--pending == 0)
            outcome.complete(std::nullopt);
    }
};

// Both arguments are taken by value: the coroutine runs detached and may outlive the exit that
// started it, so its frame has to keep them alive.
QCoro::Task<> announce(std::function<QCoro::Task<>()> announceExit,
                       std::shared_ptr<Cleanups> cleanups) {
    std::optional<QString> failure;
    try {
        co_await announceExit();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    cleanups->finished(std::move(failure));
}

} // namespace

AppExit::AppExit(ExitSteps steps) : m_steps(std::move(steps)) {}

QCoro::Task<> AppExit::exitApp(bool alreadyHidden) {
    // The flag is set before the first co_await, so a call that arrives while the clean-ups are
    // awaited also returns here.
    if (std::exchange(m_exiting, true))
        co_return;
    // The steps as they are now: nothing that changes them later reaches this exit.
    const ExitSteps steps = m_steps;
    const bool desktop = isDesktop() && steps.window;
    if (desktop && !alreadyHidden) {
        try {
            steps.window->hide();
        } catch (const std::exception& e) {
            exitLog().warning(QStringLiteral("Failed to hide window while exiting"), errorText(e));
        }
    }

    auto cleanups = std::make_shared<Cleanups>();
    const std::unique_ptr<OneShotTimer> bound = steps.timers();
    bound->start(kCleanupBound, [cleanups] {
        cleanups->outcome.complete(
            QStringLiteral("Timed out after %1 ms").arg(kCleanupBound.count()));
    });
    try {
        if (steps.removeTray)
            steps.removeTray();
        cleanups->finished();
    } catch (const std::exception& e) {
        cleanups->finished(errorText(e));
    }
    if (steps.announceExit)
        runDetached(announce(steps.announceExit, cleanups),
                    QStringLiteral("Exit announcement failed"), QStringLiteral("TrayHelper"));
    else
        cleanups->finished();
    const std::optional<QString> failure = co_await cleanups->outcome.wait();
    bound->stop();
    if (failure)
        exitLog().warning(QStringLiteral("Exit cleanup did not complete"), *failure);

    if (desktop) {
        try {
            // Prevention goes off first: with it on, the window would ignore the close and
            // destroy() would raise.
            steps.window->setPreventClose(false);
            steps.window->destroy();
            // destroy() has already asked the event loop to end with 0, so the code below serves
            // an exit without a desktop window or one whose window failed to close.
            co_return;
        } catch (const std::exception& e) {
            exitLog().warning(QStringLiteral("Failed to destroy window while exiting"),
                              errorText(e));
        }
    }
    if (steps.endProcess)
        steps.endProcess(0);
    else
        endProcessLater(0);
}

AppExit& appExit() {
    static AppExit exit;
    return exit;
}

QCoro::Task<> exitApp(bool alreadyHidden) {
    return appExit().exitApp(alreadyHidden);
}

QCoro::Task<> exitApp() {
    return appExit().exitApp(false);
}

} // namespace gp
