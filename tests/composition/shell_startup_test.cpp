// The shell's start-up: a quit chosen in the tray before the providers exist.

#include "composition/app_context.h"
#include "composition/shell_startup.h"
#include "foundation/window/exit_app.h"
#include "support/fake_main_window.h"
#include "support/fake_timeline.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace gp;

namespace {

class RecordingWindow : public test::BoundlessWindow {
public:
    QStringList calls;
    bool isVisible() const override { return true; }
    bool isMinimized() const override { return false; }
    bool isFocused() const override { return false; }
    void restore() override {}
    void showActive() override {}
    void focus() override {}
    void setSkipTaskbar(bool) override {}
    void hide() override { calls << "hide"; }
    void setPreventClose(bool) override {}
    void destroy() override { calls << "destroy"; }
    void setBrightness(Brightness b) override {
        calls << (b == Brightness::dark ? "dark" : "light");
    }
};

} // namespace

// Between the tray's start and the container nothing ran that peers could know of: the exit
// announces nothing and does not wait for its bound.
TEST(ShellStartup, AnExitBeforeTheContainerExistsAnnouncesNothingAndEndsAtOnce) {
    ASSERT_EQ(appContext().container, nullptr);
    auto window = std::make_shared<RecordingWindow>();
    test::FakeTimeline timeline;
    ExitSteps steps;
    steps.window = window;
    steps.announceExit = announceExitOfAppContext;
    steps.timers = timeline.timerFactory();
    AppExit exit(steps);
    test::runTask(exit.exitApp(false));
    EXPECT_EQ(window->calls, (QStringList{"hide", "destroy"}));
    EXPECT_EQ(appContext().container, nullptr);
}
