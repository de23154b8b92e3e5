// The orderly exit: its steps in order and only once, the 400 ms cap on the tray's removal and
// the exit announcement together, and every failed step logged without stopping the ones after.

#include "foundation/async/shared_completion.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"
#include "foundation/window/exit_app.h"
#include "support/fake_main_window.h"
#include "support/fake_timeline.h"
#include "support/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// Every step of the window, the tray, the announcement and the process end, in one list.
struct Journal {
    QStringList steps;
    QString failAt;
    // The name is noted before the throw, so a step that fails still shows up in the list as
    // attempted.
    void step(const QString& name) {
        steps << name;
        if (name == failAt)
            throw AppError(name + " failed");
    }
};

// A window that is visible, focused and not minimized, and that writes its calls to the journal.
// It holds a reference, so the journal has to outlive it.
class JournalWindow : public test::BoundlessWindow {
public:
    explicit JournalWindow(Journal& journal) : m_journal(journal) {}
    bool isVisible() const override { return true; }
    bool isMinimized() const override { return false; }
    bool isFocused() const override { return true; }
    void restore() override { m_journal.step("restore"); }
    void showActive() override { m_journal.step("show"); }
    void focus() override { m_journal.step("focus"); }
    void setSkipTaskbar(bool) override { m_journal.step("skipTaskbar"); }
    void hide() override { m_journal.step("hide"); }
    // Both directions get a name of their own, so the lists show that closing is allowed before
    // the window is destroyed.
    void setPreventClose(bool prevent) override {
        m_journal.step(prevent ? "preventClose" : "allowClose");
    }
    void destroy() override { m_journal.step("destroy"); }
    void setBrightness(Brightness) override {}

private:
    Journal& m_journal;
};

// Runs the function with the log sink replaced and returns the warnings of the "TrayHelper" logger
// in order. Records of other levels or loggers are dropped, so an exact comparison of the result
// says nothing about them.
QStringList warningsOf(const std::function<void()>& run) {
    QStringList warnings;
    auto previous = logging::setRecordSink([&](const LogRecord& r) {
        if (QLatin1String(r.level.name) == QLatin1String("WARNING") && r.loggerName == "TrayHelper")
            warnings << r.message;
    });
    run();
    logging::setRecordSink(previous);
    return warnings;
}

class ExitAppTest : public ::testing::Test {
protected:
    // Builds a full set of steps that write to the fixture's one journal, with a new window per
    // call, so two AppExit objects in a test share a list. Without an argument the announcement is
    // journalled and ends at once; a test's own announcement leaves no entry unless it writes one.
    ExitSteps steps(std::function<QCoro::Task<>()> announce = {}) {
        ExitSteps s;
        s.window = std::make_shared<JournalWindow>(m_journal);
        s.removeTray = [this] { m_journal.step("removeTray"); };
        s.announceExit = announce ? std::move(announce) : [this]() -> QCoro::Task<> {
            m_journal.step("announce");
            co_return;
        };
        // Time passes for the exit only when a test advances the timeline.
        s.timers = m_timeline.timerFactory();
        // Notes the exit code instead of ending the test process.
        s.endProcess = [this](int code) { m_journal.step("end " + QString::number(code)); };
        return s;
    }

    Journal m_journal;
    test::FakeTimeline m_timeline;
};

} // namespace

// The argument says whether the window is hidden already: true leaves out "hide". No "end 0"
// appears, because ending the process directly is kept for when the window cannot be destroyed or
// there is no desktop.
TEST_F(ExitAppTest, RunsItsStepsInOrderOnceWhoeverAsks) {
    AppExit exit(steps());
    test::runTask(exit.exitApp(false));
    EXPECT_EQ(m_journal.steps,
              (QStringList{"hide", "removeTray", "announce", "allowClose", "destroy"}));
    // The close button, the tray and the quit key at once: the first one exits.
    test::runTask(exit.exitApp(false));
    test::runTask(exit.exitApp(true));
    // Both later calls return without a step, so the count stays at five.
    EXPECT_EQ(m_journal.steps.size(), 5);

    // A caller that hid the window already.
    m_journal.steps.clear();
    // The first object has spent its one exit, so this case needs a new one.
    AppExit afterClose(steps());
    test::runTask(afterClose.exitApp(true));
    EXPECT_EQ(m_journal.steps, (QStringList{"removeTray", "announce", "allowClose", "destroy"}));
}

TEST_F(ExitAppTest, AnAnnouncementThatNeverEndsHoldsTheExitUpFor400ms) {
    // Nothing completes this, so the cap alone can end the wait.
    SharedCompletion<> never;
    AppExit exit(steps([never]() -> QCoro::Task<> { co_await never.wait(); }));
    QStringList warnings;
    bool done = false;
    warnings = warningsOf([&] {
        auto run = [&]() -> QCoro::Task<> {
            co_await exit.exitApp(false);
            done = true;
        };
        // A QCoro task starts running at the call, so the exit is under way before the clock
        // moves.
        auto task = run();
        m_timeline.advance(399ms);
        // Gives a continuation that was queued too early the chance to run, without which the two
        // checks below would prove little.
        QCoreApplication::processEvents();
        EXPECT_FALSE(done);
        EXPECT_FALSE(m_journal.steps.contains("destroy"));
        // 399 ms and 1 ms make exactly the 400 ms of the cap.
        m_timeline.advance(1ms);
        test::runTask(std::move(task));
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(warnings, QStringList{"Exit cleanup did not complete"});
    EXPECT_EQ(m_journal.steps, (QStringList{"hide", "removeTray", "allowClose", "destroy"}));
}

TEST_F(ExitAppTest, AFailedStepIsLoggedAndTheProcessStillEnds) {
    struct Row {
        const char* failAt;
        QString warning;
        QStringList steps;
    };
    // A failed hide or clean-up costs a warning and the rest goes on. If "allowClose" fails,
    // "destroy" is skipped, and if "destroy" fails nothing is left to close the window; in both
    // cases "end 0" takes over.
    const Row rows[] = {
        {"hide",
         "Failed to hide window while exiting",
         {"hide", "removeTray", "announce", "allowClose", "destroy"}},
        {"removeTray",
         "Exit cleanup did not complete",
         {"hide", "removeTray", "announce", "allowClose", "destroy"}},
        {"announce",
         "Exit cleanup did not complete",
         {"hide", "removeTray", "announce", "allowClose", "destroy"}},
        {"allowClose",
         "Failed to destroy window while exiting",
         {"hide", "removeTray", "announce", "allowClose", "end 0"}},
        {"destroy",
         "Failed to destroy window while exiting",
         {"hide", "removeTray", "announce", "allowClose", "destroy", "end 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failAt);
        // Assigned in place, so the reference that the next window takes stays good; it also
        // clears the steps of the row before.
        m_journal = Journal{};
        m_journal.failAt = row.failAt;
        AppExit exit(steps());
        const QStringList warnings = warningsOf([&] { test::runTask(exit.exitApp(false)); });
        EXPECT_EQ(warnings, QStringList{row.warning});
        EXPECT_EQ(m_journal.steps, row.steps);
    }
}

// Neither the window's steps nor the hiding happen here, and the process is ended directly.
TEST_F(ExitAppTest, OffADesktopOnlyTheCleanUpsRunAndTheProcessEnds) {
    setPlatformForTesting(TargetPlatform::android);
    AppExit exit(steps());
    test::runTask(exit.exitApp(false));
    // The override is global and would otherwise reach the tests that follow in this process.
    setPlatformForTesting(std::nullopt);
    EXPECT_EQ(m_journal.steps, (QStringList{"removeTray", "announce", "end 0"}));
}
