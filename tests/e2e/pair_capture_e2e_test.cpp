// Two whole instances, each shown on a desktop of its own in a network namespace of its own,
// driven the way a screen reader user drives them: through their accessibility buses alone.
// A looks B up by address (an unreachable address and a port out of range fail first), which
// introduces A to B; B pairs with A (declined once, then approved under a name A gives it) and
// asks A for a screenshot, which arrives in B's gallery equal to A's screen pixel for pixel.
// Without the capture preview the notice's "Show" opens B's viewer at it; with the preview the
// next screenshot opens the viewer by itself.

#include "peer_link/routes/pairing_answer.h"
#include "support/accessibility_driver.h"
#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"
#include "support/test_env.h"
#include "support/x_test_window.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

const QString kAddressA = QStringLiteral("10.201.13.1");
const QString kAddressB = QStringLiteral("10.201.13.2");
// In the pair's subnet, and nobody's.
const QString kNobody = QStringLiteral("10.201.13.9");
// Odd on purpose, as every capture test's: a cut or scaled image does not come out equal.
const QSize kScreen{1021, 765};

ControlQuery button(const QString& name) {
    return {QStringLiteral("push button"), name};
}
// A tab of the home's navigation (the side panel at the default width).
ControlQuery tab(const QString& name) {
    return {QString(), name};
}
ControlQuery anyRole(const QString& name, bool partial = false) {
    return {QString(), name, partial};
}

class PairAndCaptureEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(kAddressA, kAddressB);
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        const QString screen =
            QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height());
        m_desktopA = std::make_unique<InstanceDesktop>(m_net->a(), screen);
        m_desktopB = std::make_unique<InstanceDesktop>(m_net->b(), screen);
        for (const auto* desktop : {m_desktopA.get(), m_desktopB.get()})
            if (!desktop->isReady())
                GTEST_SKIP() << desktop->error().toStdString();
        m_a = std::make_unique<Instance>("A", m_net->a(), QStringLiteral("glanceport"),
                                         QStringList{});
        m_b = std::make_unique<Instance>("B", m_net->b(), QStringLiteral("glanceport"),
                                         QStringList{});
        // A first start makes each identity; then the names, the screen mode and a finished
        // welcome go in before the shown start.
        ASSERT_TRUE(m_a->launch({}) && m_b->launch({}));
        ASSERT_TRUE(m_a->waitUntilServing() && m_b->waitUntilServing());
        m_a->stop();
        m_b->stop();
        for (auto [instance, alias] : {std::pair{m_a.get(), "Desk A"}, {m_b.get(), "Laptop B"}}) {
            QJsonObject preferences = instance->preferences();
            preferences.insert("alias", alias);
            preferences.insert("capture_mode", 0);
            preferences.insert("welcome_completed", true);
            ASSERT_TRUE(instance->writePreferences(preferences));
        }
        m_fingerprintA = m_a->preferences().value("fingerprint").toString();
        m_fingerprintB = m_b->preferences().value("fingerprint").toString();

        // A's desktop is the pattern: below every window, undecorated, the whole screen.
        {
            InNamespace inA(m_net->a());
            XTestWindowOptions desktopWindow;
            desktopWindow.windowType = QStringLiteral("_NET_WM_WINDOW_TYPE_DESKTOP");
            m_pattern = std::make_unique<XTestWindow>(m_desktopA->display(), QPoint(0, 0),
                                                      screenPattern(kScreen), desktopWindow);
        }
        ASSERT_TRUE(m_pattern->show()) << "the pattern is not on A's display";

        m_screenA = std::make_unique<AccessibilityDriver>(*m_desktopA);
        m_screenB = std::make_unique<AccessibilityDriver>(*m_desktopB);
        ASSERT_TRUE(m_a->startShown(*m_desktopA)) << "A did not start shown";
        ASSERT_TRUE(m_b->startShown(*m_desktopB)) << "B did not start shown";
        ASSERT_TRUE(m_a->waitUntilServing() && m_b->waitUntilServing());
    }

    void TearDown() override {
        if (m_a)
            m_a->stop();
        if (m_b)
            m_b->stop();
        if (HasFailure())
            for (const Instance* instance : {m_a.get(), m_b.get()})
                if (instance)
                    std::cout << instance->log().toStdString() << std::endl;
    }

    // Looks `text` up in A's look-up dialog, opened from the devices tab's "Add".
    void lookUpOnA(const QString& text) {
        ASSERT_TRUE(m_screenA->click(button("Add")));
        ASSERT_TRUE(settled(*m_screenA, anyRole("Look up IP address")));
        ASSERT_TRUE(m_screenA->click(anyRole("Look up IP address")));
        ASSERT_TRUE(m_screenA->type(kAddressField, text));
        ASSERT_TRUE(m_screenA->pressKeys({"Return"}));
    }

    // A button used from the keyboard, as a screen reader user does: focused, then Space. A
    // page that is still fading in takes no pointer input, but keys reach it.
    static ::testing::AssertionResult activate(AccessibilityDriver& screen,
                                               const ControlQuery& query) {
        if (auto focused = screen.type(query, QString()); !focused)
            return focused;
        return screen.pressKeys({QStringLiteral("space")});
    }

    // Waits until the control stands still: a dialog grows into place as it opens, and a press
    // on its way there may land outside it, which closes it.
    static ::testing::AssertionResult settled(AccessibilityDriver& screen,
                                              const ControlQuery& query) {
        Control before, now;
        if (auto found = screen.waitFor(query, &before); !found)
            return found;
        for (int reads = 0; reads < 200; ++reads) {
            if (auto found = screen.waitFor(query, &now); !found)
                return found;
            if (now.rect == before.rect)
                return ::testing::AssertionSuccess();
            before = now;
        }
        return ::testing::AssertionFailure() << query.describe() << " never stood still";
    }

    // Whether the pattern is all that A's screen shows: every window mapped on it covers the
    // whole screen (the window manager keeps a window of its own off the screen). A minimised
    // window's frame shrinks away on its own time after the window itself is unmapped.
    bool onlyThePatternShowsOnA() {
        xcb_connection_t* c = nullptr;
        {
            InNamespace inA(m_net->a());
            c = xcb_connect(m_desktopA->display().toLatin1().constData(), nullptr);
        }
        bool only = !xcb_connection_has_error(c);
        if (only) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
            const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
            for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
                auto* attributes = xcb_get_window_attributes_reply(
                    c, xcb_get_window_attributes(c, children[i]), nullptr);
                auto* geometry =
                    xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
                if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                    QRect(geometry->x, geometry->y, geometry->width, geometry->height)
                        .intersects(QRect(QPoint(0, 0), kScreen)) &&
                    (geometry->width < kScreen.width() || geometry->height < kScreen.height()))
                    only = false;
                std::free(attributes);
                std::free(geometry);
            }
            only = only && tree;
            std::free(tree);
        }
        xcb_disconnect(c);
        return only;
    }

    const ControlQuery kAddressField{QStringLiteral("text"),
                                     QStringLiteral("IP[:port] (e.g. 192.168.0.1)")};
    const ControlQuery kFailed = anyRole(QStringLiteral("Failed to connect"));

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<InstanceDesktop> m_desktopA, m_desktopB;
    std::unique_ptr<XTestWindow> m_pattern;
    std::unique_ptr<AccessibilityDriver> m_screenA, m_screenB;
    std::unique_ptr<Instance> m_a, m_b;
    QString m_fingerprintA, m_fingerprintB;
};

} // namespace

TEST_F(PairAndCaptureEndToEnd, TwoInstancesLookUpPairAndCaptureThroughTheirScreens) {
    // The look-up on A: a port out of range sends nothing, an unreachable address gets no
    // answer; each shows the failure row.
    // Each home is up once its capture tab lists this machine.
    ASSERT_TRUE(m_screenA->waitFor(button("This Device")));
    ASSERT_TRUE(m_screenB->waitFor(button("This Device")));
    ASSERT_TRUE(m_screenA->click(tab("Devices")));
    ASSERT_NO_FATAL_FAILURE(lookUpOnA(kAddressB + ":70000"));
    ASSERT_TRUE(m_screenA->waitFor(kFailed));
    EXPECT_TRUE(m_screenA->savePng("e2e-pair-lookup-port-light"));
    ASSERT_TRUE(settled(*m_screenA, button("Cancel")));
    ASSERT_TRUE(m_screenA->click(button("Cancel")));
    ASSERT_TRUE(m_screenA->waitGone(kAddressField));
    ASSERT_NO_FATAL_FAILURE(lookUpOnA(kNobody));
    ASSERT_TRUE(m_screenA->waitFor(kFailed));
    Control field;
    ASSERT_TRUE(m_screenA->waitFor(kAddressField, &field));
    EXPECT_TRUE(field.enabled()) << "the field stayed busy";
    EXPECT_FALSE(m_b->output().contains("[TCP] Received /INFO"));

    // B's address: its description comes back and A offers to pair; dismissed, nothing is sent.
    ASSERT_TRUE(m_screenA->type(kAddressField, QString()));
    ASSERT_TRUE(m_screenA->pressKeys({"ctrl+a"}));
    ASSERT_TRUE(m_screenA->type(kAddressField, kAddressB));
    ASSERT_TRUE(m_screenA->pressKeys({"Return"}));
    ASSERT_TRUE(m_screenA->waitFor(button("Send Pairing Request")));
    EXPECT_TRUE(m_screenA->waitFor(anyRole("Pair with Laptop B?")));
    EXPECT_TRUE(m_screenA->savePng("e2e-pair-lookup-sheet-light"));
    ASSERT_TRUE(m_screenA->pressKeys({"Escape"}));
    ASSERT_TRUE(m_screenA->waitGone(button("Send Pairing Request")));
    EXPECT_FALSE(m_b->output().contains("[TCP] Received /PAIR"));

    // The look-up announced A: B lists it, unpaired, on its capture tab.
    // The card's name marks an unpaired device ("Desk A *").
    const ControlQuery cardOfA{QStringLiteral("push button"), QStringLiteral("Desk A"), true};
    ASSERT_TRUE(m_screenB->waitFor(cardOfA));
    EXPECT_TRUE(m_screenB->savePng("e2e-pair-b-unpaired-light"));

    // B's capture options: no cursor, no preview.
    ASSERT_TRUE(m_screenB->click(button("Quick Options")));
    for (const QString& option :
         {QStringLiteral("Include cursor"), QStringLiteral("Show capture preview")}) {
        Control control;
        ASSERT_TRUE(settled(*m_screenB, anyRole(option)));
        ASSERT_TRUE(m_screenB->waitFor(anyRole(option), &control));
        if (control.checked()) {
            ASSERT_TRUE(m_screenB->click(anyRole(option)));
        }
    }
    EXPECT_TRUE(m_screenB->savePng("e2e-pair-b-options-light"));
    ASSERT_TRUE(m_screenB->pressKeys({"Escape"}));
    ASSERT_TRUE(m_screenB->waitGone(anyRole("Include cursor")));

    // The first request is declined on A's approval page.
    ASSERT_TRUE(m_screenB->click(cardOfA));
    ASSERT_TRUE(settled(*m_screenB, button("Send Pairing Request")));
    ASSERT_TRUE(m_screenB->click(button("Send Pairing Request")));
    ASSERT_TRUE(m_screenA->waitFor(button("Approve")));
    EXPECT_TRUE(m_screenA->savePng("e2e-pair-approval-light"));
    ASSERT_TRUE(m_screenA->pressKeys({"Escape"}));
    ASSERT_TRUE(m_screenB->waitFor(anyRole("Desk A: Pairing request declined")));
    EXPECT_TRUE(m_screenB->savePng("e2e-pair-declined-light"));
    EXPECT_TRUE(m_a->devices().isEmpty());
    EXPECT_TRUE(m_b->devices().isEmpty());

    // A holds a refused device back for a while: asked again at once, it declines without
    // asking its user. Once that time is over, B may ask again.
    QElapsedTimer heldBack;
    heldBack.start();
    const auto declinedOnA = [&] { return m_a->log().count("[TCP] Declined pairing with"); };
    ASSERT_EQ(declinedOnA(), 1);
    ASSERT_TRUE(m_screenB->click(cardOfA));
    ASSERT_TRUE(settled(*m_screenB, button("Send Pairing Request")));
    ASSERT_TRUE(m_screenB->click(button("Send Pairing Request")));
    ASSERT_TRUE(waitUntil([&] { return declinedOnA() == 2; }, 10000, {m_a->process()}));
    EXPECT_FALSE(m_screenA->waitFor(button("Approve"), nullptr, 500)) << "no page for it";
    QTest::qWait(int(std::max<qint64>(0, std::chrono::milliseconds(kPairingHoldBack).count() +
                                             1000 - heldBack.elapsed())));

    // The second is approved, B renamed "Office" on the way.
    ASSERT_TRUE(m_screenB->click(cardOfA));
    ASSERT_TRUE(settled(*m_screenB, button("Send Pairing Request")));
    ASSERT_TRUE(m_screenB->click(button("Send Pairing Request")));
    ASSERT_TRUE(activate(*m_screenA, button("Advanced")));
    ASSERT_TRUE(settled(*m_screenA, button("Edit name")));
    EXPECT_TRUE(m_screenA->savePng("e2e-pair-edit-dialog-light"));
    ASSERT_TRUE(m_screenA->click(button("Edit name")));
    const ControlQuery nameField{QStringLiteral("text"), QStringLiteral("Edit name")};
    ASSERT_TRUE(m_screenA->type(nameField, QString()));
    ASSERT_TRUE(m_screenA->pressKeys({"ctrl+a"}));
    ASSERT_TRUE(m_screenA->type(nameField, QStringLiteral("Office")));
    EXPECT_TRUE(m_screenA->savePng("e2e-pair-edit-light"));
    ASSERT_TRUE(activate(*m_screenA, button("OK")));
    ASSERT_TRUE(m_screenA->waitGone(nameField));
    ASSERT_TRUE(activate(*m_screenA, button("Approve")));
    ASSERT_TRUE(m_screenA->waitFor(anyRole("Paired with Office")));
    ASSERT_TRUE(m_screenB->waitFor(anyRole("Paired with Desk A")));
    EXPECT_TRUE(m_screenA->savePng("e2e-pair-paired-a-light"));
    EXPECT_TRUE(m_screenB->savePng("e2e-pair-paired-b-light"));
    const QList<QJsonObject> atA = m_a->devices(), atB = m_b->devices();
    ASSERT_EQ(atA.size(), 1);
    ASSERT_EQ(atB.size(), 1);
    EXPECT_EQ(atA[0].value("fingerprint").toString(), m_fingerprintB);
    EXPECT_EQ(atA[0].value("editedAlias").toString(), "Office");
    EXPECT_EQ(atB[0].value("fingerprint").toString(), m_fingerprintA);
    EXPECT_EQ(atA[0].value("id").toString(), atB[0].value("pairId").toString());
    EXPECT_EQ(atB[0].value("id").toString(), atA[0].value("pairId").toString());

    // The capture: A's window goes out of the way, and B's request brings A's screen.
    ASSERT_EQ(m_desktopA->run("xdotool", {"search", "--onlyvisible", "--name", "Glanceport",
                                          "windowminimize", "%@"}),
              0);
    ASSERT_TRUE(waitUntil([&] { return onlyThePatternShowsOnA(); }, 20000, {m_a->process()}))
        << "A's window stayed on its screen";
    ASSERT_TRUE(m_screenB->click(cardOfA));
    ASSERT_TRUE(m_screenB->waitFor(anyRole("Screenshot added to Gallery")));
    // Without the preview, the notice's "Show" (within its four seconds) opens B's viewer at
    // the screenshot, titled with the name of the device it came from.
    ASSERT_TRUE(m_screenB->click(button("Show")));
    const QList<QJsonObject> items = m_b->galleryItems();
    ASSERT_EQ(items.size(), 1);
    const ControlQuery firstShot =
        anyRole("Image: " + QFileInfo(items[0].value("fileName").toString()).fileName());
    ASSERT_TRUE(m_screenB->waitFor(firstShot));
    EXPECT_TRUE(m_screenB->waitFor({QStringLiteral("label"), QStringLiteral("Desk A")}));
    EXPECT_TRUE(m_screenB->savePng("e2e-pair-captured-light"));
    EXPECT_EQ(items[0].value("fingerprint").toString(), m_fingerprintA);
    const QString path = m_b->storageFolder() + "/" + items[0].value("fileName").toString();
    const QImage received(path, "png");
    ASSERT_FALSE(received.isNull()) << "not a PNG image: " << path.toStdString();
    const std::string differing = differences(screenPattern(kScreen), received);
    EXPECT_EQ(differing, "");
    if (!differing.empty())
        received.save(buildDir() + "/test-output/e2e-pair-received.png");

    ASSERT_TRUE(m_screenB->pressKeys({"Escape"}));
    ASSERT_TRUE(m_screenB->waitGone(firstShot));

    // With the preview, the next screenshot opens the viewer by itself.
    ASSERT_TRUE(m_screenB->click(button("Quick Options")));
    ASSERT_TRUE(settled(*m_screenB, anyRole("Show capture preview")));
    ASSERT_TRUE(m_screenB->click(anyRole("Show capture preview")));
    // The states are read again until the change has reached the bus.
    Control preview;
    for (int reads = 0; reads < 100 && !preview.checked(); ++reads)
        ASSERT_TRUE(m_screenB->waitFor(anyRole("Show capture preview"), &preview));
    EXPECT_TRUE(preview.checked()) << preview.states.join(", ").toStdString();
    ASSERT_TRUE(m_screenB->pressKeys({"Escape"}));
    ASSERT_TRUE(m_screenB->waitGone(anyRole("Show capture preview")));
    ASSERT_TRUE(m_screenB->click(cardOfA));
    QList<QJsonObject> both;
    ASSERT_TRUE(waitUntil(
        [&] {
            both = m_b->galleryItems();
            return both.size() == 2;
        },
        30000, {m_b->process()}))
        << "the second screenshot did not reach B's gallery";
    const QString newest = both[0].value("id") == items[0].value("id")
                               ? both[1].value("fileName").toString()
                               : both[0].value("fileName").toString();
    EXPECT_TRUE(m_screenB->waitFor(anyRole("Image: " + QFileInfo(newest).fileName())));
}
