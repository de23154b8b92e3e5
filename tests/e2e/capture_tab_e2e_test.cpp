// A whole instance shown on a desktop of its own (Xvfb and openbox), whose desktop is a known
// pattern: a tap on this machine's card in the capture tab, reached through the accessibility
// bus, hides the window, captures the screen without the cursor into the gallery pixel for
// pixel, and shows the window again.

#include "support/accessibility_driver.h"
#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"
#include "support/x_test_window.h"

#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

// Odd on purpose: a capture that rounds, pads or swaps the sides does not come out equal.
const QSize kScreen{1021, 767};
const ControlQuery kOwnCard{QStringLiteral("push button"), QStringLiteral("This Device")};

class CaptureTabEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(QStringLiteral("10.201.12.1"),
                                                QStringLiteral("10.201.12.2"));
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        m_desktop = std::make_unique<InstanceDesktop>(
            m_net->a(), QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()));
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
        m_home = std::make_unique<Instance>("desk", m_net->a(), QStringLiteral("glanceport"),
                                            QStringList{});
    }
    void TearDown() override {
        if (HasFailure() && m_home)
            std::cerr << m_home->log().toStdString();
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<InstanceDesktop> m_desktop;
    std::unique_ptr<Instance> m_home;
};

TEST_F(CaptureTabEndToEnd, ThisMachinesCardCapturesTheScreenBehindTheWindowAndShowsItAgain) {
    // The pattern is the desktop itself: below every window, undecorated, the whole screen.
    const QImage pattern = screenPattern(kScreen);
    XTestWindowOptions desktopWindow;
    desktopWindow.windowType = QStringLiteral("_NET_WM_WINDOW_TYPE_DESKTOP");
    std::unique_ptr<XTestWindow> background;
    {
        InNamespace inA(m_net->a());
        background = std::make_unique<XTestWindow>(m_desktop->display(), QPoint(0, 0), pattern,
                                                   desktopWindow);
    }
    ASSERT_TRUE(background->show()) << "the pattern is not on the display";

    // A first start makes the preferences; the capture then runs without the cursor and only
    // with the notice (the viewer is not there yet).
    auto screen = std::make_unique<AccessibilityDriver>(*m_desktop);
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start shown";
    ASSERT_TRUE(screen->waitFor(kOwnCard));
    m_home->stop();
    QJsonObject preferences = m_home->preferences();
    preferences.insert("include_cursor", false);
    preferences.insert("preview_captures", false);
    // Past the first start's welcome pages, which would lie over the card.
    preferences.insert("welcome_completed", true);
    ASSERT_TRUE(m_home->writePreferences(preferences));

    screen = std::make_unique<AccessibilityDriver>(*m_desktop);
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start again";
    ASSERT_TRUE(m_home->waitUntilServing());
    ASSERT_TRUE(screen->waitFor(kOwnCard));
    ASSERT_TRUE(screen->click(kOwnCard));

    QList<QJsonObject> items;
    const bool captured = waitUntil(
        [&] {
            items = m_home->galleryItems();
            return !items.isEmpty();
        },
        30000, {m_home->process()});
    ASSERT_TRUE(captured) << "no capture reached the gallery";
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(items[0].contains("fingerprint") && !items[0].value("fingerprint").isNull());
    const QString path = m_home->storageFolder() + "/" + items[0].value("fileName").toString();
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    const QImage shot(path, "png");
    ASSERT_FALSE(shot.isNull()) << "not a PNG image: " << path.toStdString();
    EXPECT_EQ(differences(pattern, shot), "") << "the window or the cursor is in the screenshot";

    // The window is mapped again, with the notice of the new screenshot.
    EXPECT_TRUE(screen->waitFor(kOwnCard));
    EXPECT_TRUE(
        screen->waitFor({QStringLiteral("label"), QStringLiteral("Screenshot added to Gallery")}));
}

} // namespace
