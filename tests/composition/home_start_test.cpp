// The home page's start sequence and the power events, over recording fakes on a fake
// timeline: the order of the steps, what a failure stops and what it does not.

#include "composition/home_startup.h"
#include "composition/power_event_handler.h"
#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"
#include "screens/home/home_page_view_model.h"
#include "support/fake_timeline.h"
#include "support/gate.h"
#include "support/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

void settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

struct Recorder {
    QStringList calls;
    QString failAt;
    test::Gate* gate = nullptr;
    QString gateAt;

    QCoro::Task<> step(QString name) {
        calls << name;
        if (gate && name == gateAt)
            co_await *gate;
        if (name == failAt)
            throw AppError(name + " failed");
    }
    std::function<QCoro::Task<>()> task(const QString& name) {
        return [this, name] { return step(name); };
    }
};

struct NoNotices : CaptureNotices {
    void showCapturePermissionMissing(std::function<void()>) override {}
};

class RecordingPage : public HomePage {
public:
    explicit RecordingPage(Recorder& r) : m_r(r) {}
    bool mounted = true;
    // Unmounted once this many steps were recorded.
    int unmountAfter = -1;

    bool isMounted() const override {
        return mounted && (unmountAfter < 0 || m_r.calls.size() < unmountAfter);
    }
    void selectCaptureTab() override { m_r.calls << "selectCaptureTab"; }
    void selectGalleryTab() override { m_r.calls << "selectGalleryTab"; }
    void showErrorSnackBar(const QString& message) override { m_r.calls << "error: " + message; }
    void showInfoSnackBar(const QString& message) override { m_r.calls << "info: " + message; }
    void markStarted() override { m_r.calls << "markStarted"; }
    std::weak_ptr<CaptureNotices> captureNotices() const override { return notices; }
    std::shared_ptr<CaptureNotices> notices = std::make_shared<NoNotices>();

private:
    Recorder& m_r;
};

class HomeStart : public ::testing::Test {
protected:
    HomeStartupSteps steps() {
        HomeStartupSteps s;
        s.syncSystemBrightness = r.task("brightness");
        s.refreshNetworkState = r.task("refreshNetworkState");
        s.startServerFromSettings = r.task("startServer");
        s.portMigrated = [this] { return portMigrated; };
        s.portChangedText = [] { return QStringLiteral("port changed"); };
        s.devicesToPairAgain = [this] { return devicesToPairAgain; };
        s.pairAgainText = [] { return QStringLiteral("pair again"); };
        s.ensureCaptureAccess = [this](std::weak_ptr<CaptureNotices> notices) {
            EXPECT_EQ(notices.lock(), page->notices);
            return r.step("ensureCaptureAccess");
        };
        s.smartScan = r.task("smartScan");
        s.syncAutostart = r.task("syncAutostart");
        s.subscribePowerEvents = [this] { r.calls << "subscribePowerEvents"; };
        s.importLaunchShares = [this](std::shared_ptr<HomePage> on) -> QCoro::Task<bool> {
            EXPECT_EQ(on, page);
            r.calls << "importLaunchShares";
            co_return launchShares;
        };
        s.subscribeShares = [this](std::shared_ptr<HomePage>) { r.calls << "subscribeShares"; };
        s.clearCache = [this] { r.calls << "clearCache"; };
        s.timers = timeline.timerFactory();
        return s;
    }
    void start() {
        runDetached(startHome(page, steps()), "Home start failed");
        settle();
    }

    Recorder r;
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>(r);
    test::FakeTimeline timeline;
    bool portMigrated = false;
    int devicesToPairAgain = 0;
    bool launchShares = false;
};

} // namespace

// Each notice of the start replaces the one before: the one that asks the user to act comes last.
TEST_F(HomeStart, RunsItsStepsInOrderAndSyncsAutostart2sLater) {
    portMigrated = true;
    devicesToPairAgain = 2;
    start();
    const QStringList steps{
        "selectCaptureTab",  "subscribePowerEvents", "brightness",
        "refreshNetworkState", "startServer",        "info: port changed",
        "error: pair again", "ensureCaptureAccess",  "smartScan",
        "markStarted"};
    EXPECT_EQ(r.calls, steps);
    timeline.advance(1999ms);
    settle();
    EXPECT_EQ(r.calls, steps);
    timeline.advance(1ms);
    settle();
    EXPECT_EQ(r.calls, steps + QStringList{"syncAutostart"});
}

// Phones take in what was shared at launch and follow later shares; only when nothing came do
// they clear the temporary folders. Desktops do neither.
TEST_F(HomeStart, PhonesTakeInSharesOrClearTheCacheBeforeTheCaptureCheck) {
    struct Case {
        TargetPlatform platform;
        bool shared;
        QStringList phoneSteps;
    };
    const std::vector<Case> cases = {
        {TargetPlatform::android, false, {"importLaunchShares", "subscribeShares", "clearCache"}},
        {TargetPlatform::ios, true, {"importLaunchShares", "subscribeShares"}},
        {TargetPlatform::linux, false, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.platform));
        setPlatformForTesting(row.platform);
        r.calls.clear();
        launchShares = row.shared;
        start();
        setPlatformForTesting(std::nullopt);
        const QStringList before{"selectCaptureTab", "subscribePowerEvents", "brightness",
                                 "refreshNetworkState", "startServer"};
        EXPECT_EQ(r.calls.mid(0, before.size()), before);
        EXPECT_EQ(r.calls.mid(before.size(), row.phoneSteps.size()), row.phoneSteps);
        EXPECT_EQ(r.calls.mid(before.size() + row.phoneSteps.size(), 2),
                  (QStringList{"ensureCaptureAccess", "smartScan"}));
    }
}

TEST_F(HomeStart, AFailingServerStartIsShownAndTheSequenceGoesOn) {
    r.failAt = "startServer";
    start();
    EXPECT_EQ(r.calls,
              (QStringList{"selectCaptureTab", "subscribePowerEvents", "brightness",
                           "refreshNetworkState", "startServer", "error: startServer failed",
                           "ensureCaptureAccess", "smartScan", "markStarted"}));
}

TEST_F(HomeStart, StopsWhenThePageIsGoneAfterTheRefresh) {
    page->unmountAfter = 4; // gone once the refresh has run
    start();
    timeline.advance(5s);
    settle();
    EXPECT_EQ(r.calls, (QStringList{"selectCaptureTab", "subscribePowerEvents", "brightness",
                                    "refreshNetworkState"}));
}

// The power events are answered whatever fails later; a failed step ends the sequence there,
// and the page is still marked started, so a stopped server can show its error entry.
TEST_F(HomeStart, AFailureAfterTheServerEndsTheSequenceButThePowerEventsAreSubscribed) {
    for (const char* failing : {"refreshNetworkState", "ensureCaptureAccess", "smartScan"}) {
        SCOPED_TRACE(failing);
        r.calls.clear();
        r.failAt = failing;
        start();
        timeline.advance(5s);
        settle();
        EXPECT_TRUE(r.calls.contains("subscribePowerEvents"));
        ASSERT_GE(r.calls.size(), 2);
        EXPECT_EQ(r.calls[r.calls.size() - 2], failing);
        EXPECT_EQ(r.calls.last(), "markStarted");
        EXPECT_FALSE(r.calls.contains("syncAutostart"));
    }
}

namespace {

// The home page's own start: its model is the page, and only the first page that asks runs it.
class HomePageStart : public HomeStart {
protected:
    void SetUp() override {
        HomePageViewModel::Dependencies deps;
        deps.homeTab = &tabs;
        deps.serverRunning = [] { return false; };
        deps.galleryZoom = [] { return 0; };
        deps.showError = [this](QString text) { r.calls << "error: " + text; };
        deps.showInfo = [this](QString text) { r.calls << "info: " + text; };
        deps.captureNotices = [this] { return std::weak_ptr<CaptureNotices>(page->notices); };
        model = std::make_unique<HomePageViewModel>(std::move(deps));
        previousSink = logging::setRecordSink([this](const LogRecord& record) {
            if (record.loggerName == "HomePage")
                warnings << record.message;
        });
    }
    void TearDown() override { logging::setRecordSink(previousSink); }

    HomeStarter starter() {
        return homeStarter(startup, [this] { return steps(); });
    }

    HomeTabNotifier tabs;
    std::shared_ptr<HomeStartupNotifier> startup = std::make_shared<HomeStartupNotifier>();
    std::unique_ptr<HomePageViewModel> model;
    QStringList warnings;
    logging::RecordSink previousSink;
};

} // namespace

// A failed network refresh ends the start-up, yet the page counts it done: with its server
// stopped it shows the error entry, so the user can restart it.
TEST_F(HomePageStart, AFailedStartUpTaskStillMarksThePageStartedSoAStoppedServerShowsItsError) {
    model->selectHomeTab(2);
    r.failAt = "refreshNetworkState";
    model->afterFirstFrame(starter());
    settle();
    EXPECT_EQ(tabs.state(), HomeTab::capture);
    EXPECT_EQ(model->currentTab(), 0);
    EXPECT_EQ(r.calls, (QStringList{"subscribePowerEvents", "brightness", "refreshNetworkState"}));
    EXPECT_TRUE(model->serverDown());
    EXPECT_TRUE(startup->state());
    EXPECT_EQ(warnings, QStringList{"Home start-up failed"});
}

// Whichever page asks first runs the start; the root's stand-in after the home page, or a
// second frame, starts nothing.
TEST_F(HomePageStart, RunsOnceForTheFirstPageThatAsks) {
    const HomeStarter start = starter();
    model->afterFirstFrame(start);
    start(page);
    model->afterFirstFrame(start);
    settle();
    EXPECT_EQ(r.calls.count("subscribePowerEvents"), 1);
    EXPECT_FALSE(r.calls.contains("selectCaptureTab")) << "the stand-in page ran";
    EXPECT_FALSE(r.calls.contains("markStarted"));
    EXPECT_EQ(r.calls.last(), "smartScan");
    EXPECT_TRUE(model->serverDown());
    timeline.advance(2s);
    settle();
    EXPECT_EQ(r.calls.count("syncAutostart"), 1);
}

// A page gone while its start runs is no longer shown anything, and nothing reaches it.
TEST_F(HomePageStart, APageGoneDuringTheStartGetsNothingMore) {
    test::Gate refresh;
    r.gate = &refresh;
    r.gateAt = "refreshNetworkState";
    r.failAt = "startServer";
    model->afterFirstFrame(starter());
    settle();
    model.reset();
    refresh.open();
    settle();
    EXPECT_EQ(r.calls, (QStringList{"subscribePowerEvents", "brightness", "refreshNetworkState"}));
    EXPECT_TRUE(startup->state());
}

namespace {

class PowerEvent : public ::testing::Test {
protected:
    PowerEventActions actions() {
        PowerEventActions a;
        a.sendExitAnnouncement = r.task("announceExit");
        a.refreshNetworkState = r.task("refreshNetworkState");
        a.restartDiscovery = r.task("restartDiscovery");
        a.quickScan = r.task("quickScan");
        a.endProcess = [this](int code) { r.calls << "end(" + QString::number(code) + ")"; };
        a.timers = timeline.timerFactory();
        return a;
    }
    void handle(const QString& event) {
        runDetached(handlePowerEvent(event, actions()), "Power event failed");
        settle();
    }

    Recorder r;
    test::FakeTimeline timeline;
};

} // namespace

TEST_F(PowerEvent, EachEventRunsItsStepsInOrder) {
    const struct {
        const char* event;
        QStringList calls;
    } rows[] = {
        {"sleep", {"announceExit"}},
        {"woke_up", {"refreshNetworkState", "restartDiscovery", "quickScan"}},
        {"terminate_app", {"announceExit", "end(0)"}},
        {"hibernate", {}},
        {"", {}},
    };
    for (const auto& row : rows) {
        r.calls.clear();
        handle(row.event);
        EXPECT_EQ(r.calls, row.calls) << row.event;
    }
}

TEST_F(PowerEvent, AQuitRequestEndsTheProcessEvenWhenTheAnnouncementFailsOrHangs) {
    r.failAt = "announceExit";
    handle("terminate_app");
    EXPECT_EQ(r.calls, (QStringList{"announceExit", "end(0)"}));

    r.calls.clear();
    r.failAt.clear();
    test::Gate never;
    r.gate = &never;
    r.gateAt = "announceExit";
    handle("terminate_app");
    timeline.advance(399ms);
    settle();
    EXPECT_EQ(r.calls, QStringList{"announceExit"});
    timeline.advance(1ms);
    settle();
    EXPECT_EQ(r.calls, (QStringList{"announceExit", "end(0)"}));
    never.open();
    settle();
    EXPECT_EQ(r.calls, (QStringList{"announceExit", "end(0)"}));
}

TEST_F(PowerEvent, AFailedWakeStepStopsTheStepsAfterIt) {
    r.failAt = "restartDiscovery";
    handle("woke_up");
    EXPECT_EQ(r.calls, (QStringList{"refreshNetworkState", "restartDiscovery"}));
}
