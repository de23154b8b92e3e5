// The tray's logic over a fake icon: its icon, menu and tool tip, what its menu entries and the
// left click do (the host's window-order answer, with the focus as the fallback), and a menu
// that follows the language.

#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/tray/tray.h"
#include "support/fake_main_window.h"
#include "support/fake_messenger.h"
#include "support/test_env.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Stands in for the system tray. It keeps the last spec it was shown, and the handlers the tray
// registered, which the tests call directly to simulate clicks.
class FakeTrayIcon : public TrayIcon {
public:
    bool hostAvailable = true;
    // Raised by show and reset only by remove, so showing twice without removing in between leaves
    // 2 here.
    int liveIcons = 0;
    int shows = 0;
    TrayIconSpec spec;
    Events events;

    bool isHostAvailable() const override { return hostAvailable; }
    void show(const TrayIconSpec& s) override {
        // A second icon beside the first would show twice in the tray.
        ++liveIcons;
        ++shows;
        spec = s;
    }
    void remove() override { liveIcons = 0; }
    void setEvents(Events e) override { events = std::move(e); }
};

// Logs the calls in order, as the order is part of what the tests check. The calls don't alter the
// three flags: a hidden window stays hidden after show unless the test changes it.
class FakeWindow : public test::BoundlessWindow {
public:
    bool visible = true, minimized = false, focused = false;
    QStringList calls;
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    bool isFocused() const override { return focused; }
    void restore() override { calls << "restore"; }
    void showActive() override { calls << "show"; }
    void focus() override { calls << "focus"; }
    void setSkipTaskbar(bool skip) override { calls << (skip ? "skipTaskbar" : "inTaskbar"); }
    void hide() override { calls << "hide"; }
    // These three are not logged, so they can't disturb the comparisons of calls.
    void setPreventClose(bool) override {}
    void destroy() override {}
    void setBrightness(Brightness) override {}
};

// Collects warnings for as long as it lives. The sink captures this, so the object has to stay in
// place until its destructor puts the previous sink back. Meanwhile records are not passed on to
// that previous sink.
struct Warnings {
    std::vector<LogRecord> records;
    logging::RecordSink previous;
    Warnings() {
        previous = logging::setRecordSink([this](const LogRecord& r) {
            // Wrapped in QLatin1String to compare the text of the level name and not two pointers.
            if (QLatin1String(r.level.name) == QLatin1String("WARNING"))
                records.push_back(r);
        });
    }
    ~Warnings() { logging::setRecordSink(previous); }
    bool has(const QString& logger, const QString& message) const {
        for (const LogRecord& r : records)
            if (r.loggerName == logger && r.message == message)
                return true;
        return false;
    }
};

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto icon = std::make_unique<FakeTrayIcon>();
        // The raw pointer is taken before ownership moves into the tray. It stays valid only while
        // m_tray keeps the icon alive.
        m_icon = icon.get();
        m_tray = std::make_unique<Tray>(std::move(icon));
        m_window = std::make_shared<FakeWindow>();
        m_tray->setActions(
            TrayActions{m_window, HostChannel(&m_messenger), [this]() -> QCoro::Task<> {
                            ++m_exits;
                            co_return;
                        }});
    }

    // Reads the spec shown last, hence what a user would see now.
    QStringList labels() const {
        QStringList out;
        for (const TrayMenuItem& item : m_icon->spec.menu)
            out << item.label;
        return out;
    }

    FakeTrayIcon* m_icon = nullptr;
    std::unique_ptr<Tray> m_tray;
    std::shared_ptr<FakeWindow> m_window;
    test::FakeMessenger m_messenger;
    int m_exits = 0;
};

} // namespace

TEST_F(TrayTest, InitTwiceLeavesOneIconWithTheMenuTheGlyphAndTheToolTip) {
    m_tray->initTray();
    m_tray->initTray();
    // Two shows but one live icon: the second initTray must remove the old icon before it shows
    // the new one.
    EXPECT_EQ(m_icon->liveIcons, 1);
    EXPECT_EQ(m_icon->shows, 2);
    const TrayIconSpec& spec = m_icon->spec;
    // ASSERT, because the lines below index into the menu.
    ASSERT_EQ(spec.menu.size(), 2);
    EXPECT_EQ(spec.menu[0].key, "open");
    EXPECT_EQ(spec.menu[1].key, "close");
    EXPECT_EQ(labels(), (QStringList{"Show Glanceport", "Quit"}));
    EXPECT_EQ(spec.toolTip, "Glanceport");
    EXPECT_TRUE(spec.isMask);
    // The glyph is in the app's resources.
    EXPECT_EQ(QImage(spec.iconPath).size(), QSize(36, 36)) << spec.iconPath.toStdString();
    m_tray->destroy();
    EXPECT_EQ(m_icon->liveIcons, 0);
}

TEST_F(TrayTest, WithoutATrayHostItWarnsAndStillSetsTheIconUp) {
    // Has to be set before initTray, which asks for the host. A missing host gives only a warning,
    // and the icon is shown all the same.
    m_icon->hostAvailable = false;
    Warnings warnings;
    m_tray->initTray();
    EXPECT_TRUE(warnings.has("TrayHelper", "Failed to init tray"));
    EXPECT_EQ(m_icon->liveIcons, 1);
}

TEST_F(TrayTest, TheMenuFollowsTheLanguageAndTheToolTipStays) {
    test::runTask(localeSettings().setAppLocale(AppLocale::de));
    m_tray->initTray();
    test::runTask(localeSettings().setAppLocale(AppLocale::en));
    EXPECT_EQ(labels(), (QStringList{"Glanceport anzeigen", "Beenden"}));
    EXPECT_EQ(m_icon->spec.toolTip, "Glanceport");
    EXPECT_EQ(m_icon->liveIcons, 1);
}

TEST_F(TrayTest, MenuEntriesShowTheWindowOrExitByTheirKey) {
    struct Row {
        const char* key;
        QStringList windowCalls;
        int exits;
    };
    // Entries are recognised by their key, not by their translated label. The match is exact:
    // "Open" with a capital and the empty key do nothing.
    const Row rows[] = {{"open", {"show", "focus", "inTaskbar"}, 0},
                        {"close", {}, 1},
                        {"Open", {}, 0},
                        {"", {}, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        m_window->calls.clear();
        m_exits = 0;
        m_icon->events.menuItemClick(row.key);
        // Lets work that the handler left to the event loop finish before the calls are compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(m_window->calls, row.windowCalls);
        EXPECT_EQ(m_exits, row.exits);
    }
}

TEST_F(TrayTest, LeftClickHidesAWindowInFrontAndBringsUpAnyOther) {
    // What the host replies when asked about the window order. A null reply and a failed call are
    // separate cases because they lead to different results.
    enum class Host { yes, no, null, error, unknown };
    struct Row {
        const char* name;
        bool visible, minimized;
        Host host;
        bool focused;
        bool hides;
        bool asksHost;
    };
    // A hidden or minimised window is brought up without asking the host. Otherwise the host's
    // answer beats the focus: "no" brings the window up although it is focused, and a null reply
    // counts as "no". Only a failed call or a missing method falls back to the focus, so there a
    // focused window hides and an unfocused one comes up.
    const Row rows[] = {
        {"hidden", false, false, Host::yes, true, false, false},
        {"minimised", true, true, Host::yes, true, false, false},
        {"host says on top", true, false, Host::yes, false, true, true},
        {"host says behind, though focused", true, false, Host::no, true, false, true},
        {"host answers nothing", true, false, Host::null, true, false, true},
        {"host fails, focused", true, false, Host::error, true, true, true},
        {"host fails, not focused", true, false, Host::error, false, false, true},
        {"host lacks the method, focused", true, false, Host::unknown, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replies from the row before must go, above all for the unknown case, which relies on
        // none being registered.
        m_messenger.answers.clear();
        m_messenger.calls.clear();
        switch (row.host) {
        case Host::yes:
            m_messenger.answer("isAppWindowOnTop", true);
            break;
        case Host::no:
            m_messenger.answer("isAppWindowOnTop", false);
            break;
        case Host::null:
            m_messenger.answer("isAppWindowOnTop", QVariant());
            break;
        case Host::error:
            m_messenger.fail("isAppWindowOnTop");
            break;
        case Host::unknown:
            break;
        }
        m_window->visible = row.visible;
        m_window->minimized = row.minimized;
        m_window->focused = row.focused;
        m_window->calls.clear();
        m_icon->events.leftClick();
        // The click waits for the host's reply, so the calls arrive later. Two is the length of
        // the shortest sequence, hide and skipTaskbar.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->calls.size() >= 2; }, 5000));
        // A minimised window is restored before it is shown and focused; the taskbar entry follows
        // the window in both directions.
        const QStringList expected =
            row.hides ? QStringList{"hide", "skipTaskbar"}
                      : (row.minimized ? QStringList{"restore", "show", "focus", "inTaskbar"}
                                       : QStringList{"show", "focus", "inTaskbar"});
        EXPECT_EQ(m_window->calls, expected);
        EXPECT_EQ(m_messenger.calls.contains("isAppWindowOnTop"), row.asksHost);
    }
}

// Neither setActions nor initTray is called, so the handlers must already be registered by the
// constructor and must cope with having no window to act on.
TEST(TrayWithoutActions, ClicksBeforeTheWindowExistsDoNothing) {
    auto icon = std::make_unique<FakeTrayIcon>();
    FakeTrayIcon* fake = icon.get();
    Tray tray(std::move(icon));
    fake->events.leftClick();
    fake->events.menuItemClick("open");
    fake->events.menuItemClick("close");
    fake->events.rightClick();
    // Runs anything the clicks may have queued while the tray still exists.
    QCoreApplication::processEvents();
    // There is no result to compare; getting here without a crash is the check.
    SUCCEED();
}
