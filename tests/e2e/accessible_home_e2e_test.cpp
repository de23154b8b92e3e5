// A whole instance, shown on a desktop of its own, used the way a screen reader user uses it:
// through the accessibility bus alone. Its port is taken, so the home shows the server's
// failure as an alert with a close button and an error entry that restarts the server: the top
// bar's button in a window of 699 px, the side panel's entry from 700 px on.

#include "support/shown_home_fixture.h"

#include <QDir>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

constexpr quint16 kPort = 41283;
// One pixel short of the wide layout.
const QString kCompactPlace = R"({"x":100.0,"y":40.0,"width":699.0,"height":640.0})";
// The home's first tab: in the bottom bar of the compact window, in the side panel of the wide.
const ControlQuery kCaptureTab{QString(), QStringLiteral("Capture")};
const ControlQuery kFailure{QStringLiteral("alert"), QStringLiteral("Cannot listen on port 41283"),
                            true};
const ControlQuery kClose{QStringLiteral("push button"), QStringLiteral("Close")};
// The compact top bar's button and the side panel's entry for the server that did not start,
// and the restart they offer.
const ControlQuery kErrorButton{QStringLiteral("push button"), QStringLiteral("Error")};
const ControlQuery kErrorEntry{QStringLiteral("list item"), QStringLiteral("Error")};
const ControlQuery kMenu{QStringLiteral("push button"), QStringLiteral("Navigation bar")};
const ControlQuery kDrawerAbout{QStringLiteral("list item"), QStringLiteral("About")};
const ControlQuery kRestart{QStringLiteral("push button"), QStringLiteral("Restart Server")};
const ControlQuery kRestarted{QString(), QStringLiteral("Server restarted")};

class AccessibleHomeEndToEnd : public ShownHomeFixture {
protected:
    AccessibleHomeEndToEnd()
        : ShownHomeFixture(QStringLiteral("10.201.11.1"), QStringLiteral("10.201.11.2")) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShownHomeFixture::SetUp());
        if (IsSkipped())
            return;
        // The home alone: this start is past the first one's welcome pages.
        ASSERT_TRUE(m_home->writePreferences(
            {{"version", 3}, {"welcome_completed", true}, {"window_dimensions", kCompactPlace}}));
        // Whatever listens on the port first keeps it: the instance's server cannot start.
        InNamespace inside(m_net->a());
        ASSERT_TRUE(m_portTaken.listen(QHostAddress::Any, kPort));
    }

    // Gives the instance's window a new client width, as a user dragging its edge does.
    ::testing::AssertionResult resizeTo(int width) {
        QByteArray ids;
        if (m_desktop->run("xdotool", {"search", "--onlyvisible", "--name", "^Glanceport$"},
                           &ids) != 0)
            return ::testing::AssertionFailure() << "the window was not found";
        const QString id = QString::fromUtf8(ids).split('\n', Qt::SkipEmptyParts).value(0);
        if (m_desktop->run("xdotool",
                           {"windowsize", "--sync", id, QString::number(width), "640"}) != 0)
            return ::testing::AssertionFailure() << "the window was not resized";
        return ::testing::AssertionSuccess();
    }

    QTcpServer m_portTaken;
};

TEST_F(AccessibleHomeEndToEnd, TheServerFailureIsReadClosedAndRestartedThroughTheAccessibilityBus) {
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start shown";

    Control captureTab;
    ASSERT_TRUE(m_screen->waitFor(kCaptureTab, &captureTab));
    EXPECT_TRUE(captureTab.enabled());
    EXPECT_TRUE(captureTab.visible());

    // What a screen reader announces is the failure the log holds, word for word.
    Control failure, close;
    ASSERT_TRUE(m_screen->waitFor(kFailure, &failure));
    ASSERT_TRUE(m_screen->waitFor(kClose, &close));
    EXPECT_TRUE(m_home->output().contains(failure.name.toUtf8())) << failure.name.toStdString();
    EXPECT_EQ(failure.text, failure.name);
    EXPECT_TRUE(close.enabled());
    EXPECT_TRUE(failure.rect.contains(close.rect)) << "the close button lies outside its notice";
    EXPECT_TRUE(m_screen->savePng("e2e-home-failure-light", "Glanceport"));

    ASSERT_TRUE(m_screen->click(kClose));
    EXPECT_TRUE(m_screen->waitGone(kFailure));
    EXPECT_TRUE(m_screen->waitFor(kCaptureTab)) << "the home went with the notice";

    // At 699 px the error is the top bar's button; the drawer lists the tabs without it.
    ASSERT_TRUE(m_screen->waitFor(kErrorButton));
    ASSERT_TRUE(m_screen->click(kMenu));
    ASSERT_TRUE(m_screen->waitFor(kDrawerAbout));
    EXPECT_TRUE(m_screen->waitGone(kErrorEntry, 0)) << "the drawer shows the error entry";
    EXPECT_TRUE(m_screen->savePng("e2e-home-compact-drawer", "Glanceport"));
    // Choosing a tab closes the drawer first.
    ASSERT_TRUE(m_screen->click({QStringLiteral("list item"), QStringLiteral("Capture")}));
    ASSERT_TRUE(m_screen->waitGone(kDrawerAbout));

    // At 700 px the side panel holds it as its entry 5, and the top bar has gone.
    ASSERT_TRUE(resizeTo(700));
    ASSERT_TRUE(m_screen->waitFor(kErrorEntry));
    EXPECT_TRUE(m_screen->waitGone(kErrorButton));
    EXPECT_TRUE(m_screen->waitFor(kDrawerAbout)) << "the panel lists About";

    // Once the port is free, the panel's error entry restarts the server and goes.
    m_portTaken.close();
    ASSERT_TRUE(m_screen->click(kErrorEntry));
    ASSERT_TRUE(m_screen->waitFor(kRestart));
    EXPECT_TRUE(m_screen->savePng("e2e-home-restart-sheet", "Glanceport"));
    ASSERT_TRUE(m_screen->click(kRestart));
    EXPECT_TRUE(m_screen->waitFor(kRestarted));
    EXPECT_TRUE(m_screen->waitGone(kErrorEntry));

    m_home->stop();
    {
        // Taken again, so the next start fails the same way.
        InNamespace inside(m_net->a());
        ASSERT_TRUE(m_portTaken.listen(QHostAddress::Any, kPort));
    }

    // The same screen in the dark theme.
    QJsonObject preferences = m_home->preferences();
    preferences.insert("theme_mode", "dark");
    ASSERT_TRUE(m_home->writePreferences(preferences));
    m_screen = std::make_unique<AccessibilityDriver>(*m_desktop);
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start again";
    ASSERT_TRUE(m_screen->waitFor(kFailure));
    EXPECT_TRUE(m_screen->savePng("e2e-home-failure-dark", "Glanceport"));
}

// The wide layout's side panel through the bus alone: each tab is chosen by its entry's press
// action, as a screen reader chooses it, and its entry then reads as the selected one.
TEST_F(AccessibleHomeEndToEnd, EachTabIsChosenByThePressActionOfItsSidePanelEntry) {
    m_portTaken.close();
    QJsonObject preferences = m_home->preferences();
    preferences.insert("window_dimensions", R"({"x":100.0,"y":40.0,"width":900.0,"height":640.0})");
    ASSERT_TRUE(m_home->writePreferences(preferences));
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start shown";
    const char* tabs[] = {"Gallery", "Devices", "Settings", "About", "Capture"};
    for (const char* tab : tabs) {
        SCOPED_TRACE(tab);
        const ControlQuery entry{QStringLiteral("list item"), QString::fromLatin1(tab)};
        Control found;
        ASSERT_TRUE(m_screen->waitFor(entry, &found));
        EXPECT_TRUE(found.actions.contains(QStringLiteral("Press")))
            << found.actions.join(", ").toStdString();
        ASSERT_TRUE(m_screen->press(entry, QStringLiteral("Press")));
        // The states are read again until the change has reached the bus; each reading is a
        // round trip to the helper, and the count bounds the wait.
        bool selected = false;
        for (int i = 0; i < 100 && !selected; ++i) {
            ASSERT_TRUE(m_screen->waitFor(entry, &found));
            selected = found.has(QStringLiteral("selected"));
        }
        EXPECT_TRUE(selected) << found.states.join(", ").toStdString();
    }
    EXPECT_TRUE(m_screen->savePng("e2e-home-wide-capture", "Glanceport"));
}

} // namespace
