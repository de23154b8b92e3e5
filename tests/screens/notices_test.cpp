// The notices on the root over a fake timeline: a new one replaces the shown one, the error and
// information durations, the close icon only without an action, swipes in the directions each
// placement allows, the action run once and only while its notice shows; the bottom action
// bar's metrics; PNGs of both notices and of the bar in light and dark.

#include "screens/dialogs/sheet_metrics.h"
#include "screens/kit/view_kit.h"
#include "support/root_fixture.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace gp;
using namespace std::chrono_literals;

namespace {

class Notices : public test::RootFixture {
protected:
    void SetUp() override { start(); }
    QString shownMessage() { return notices().shown() ? notices().message() : QString(); }
};

} // namespace

TEST_F(Notices, TwoErrorNoticesInARowOnlyTheSecondShowsForItsTenSeconds) {
    showErrorSnackBar(notices(), "first");
    timeline.advance(3s);
    showErrorSnackBar(notices(), "second");
    settle();
    EXPECT_EQ(shownMessage(), "second");
    EXPECT_TRUE(showing("notice"));
    EXPECT_EQ(item("noticeMessage")->property("text").toString(), "second");
    // The first one's ten seconds end here: they no longer count.
    timeline.advance(9900ms);
    EXPECT_EQ(shownMessage(), "second");
    timeline.advance(100ms);
    settle();
    EXPECT_FALSE(notices().shown());
    EXPECT_FALSE(showing("notice"));
}

TEST_F(Notices, AnInformationNoticeLastsFourSeconds) {
    showInfoSnackBar(notices(), "Paired with Desk");
    timeline.advance(3999ms);
    EXPECT_TRUE(notices().shown());
    timeline.advance(1ms);
    EXPECT_FALSE(notices().shown());
}

TEST_F(Notices, TheCloseIconShowsOnlyWithoutAnAction) {
    const struct {
        bool error;
        bool withAction;
    } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const auto& c : cases) {
        std::optional<NoticeAction> action;
        if (c.withAction)
            action = NoticeAction{"Show", [] {}};
        if (c.error)
            showErrorSnackBar(notices(), "text", action);
        else
            showInfoSnackBar(notices(), "text", action);
        settle();
        EXPECT_EQ(showing("noticeClose"), !c.withAction) << c.error << c.withAction;
        EXPECT_EQ(showing("noticeAction"), c.withAction) << c.error << c.withAction;
    }
    // The close icon closes.
    showInfoSnackBar(notices(), "text");
    settle();
    click(item("noticeClose"));
    settle();
    EXPECT_FALSE(notices().shown());
}

TEST_F(Notices, SwipesGoInTheDirectionsOfTheirPlacement) {
    const struct {
        std::optional<QMarginsF> margin;
        int dy;
        bool gone;
    } cases[] = {
        // Not far enough.
        {std::nullopt, 10, false},
        {QMarginsF(16, 0, 16, 80), -40, true},
        {QMarginsF(16, 0, 16, 80), 40, true},
        {std::nullopt, -40, false},
        {std::nullopt, 40, true},
    };
    for (const auto& c : cases) {
        showInfoSnackBar(notices(), "swipe me", std::nullopt, c.margin);
        settle();
        QQuickItem* notice = item("notice");
        ASSERT_NE(notice, nullptr);
        // Taken near its top edge, so the drag stays inside the window.
        ASSERT_GE(notice->height(), 48);
        const QPointF start = notice->mapToScene({notice->width() / 2, 4});
        drag(start.toPoint(), QPoint(0, c.dy));
        settle();
        EXPECT_EQ(!notices().shown(), c.gone) << c.margin.has_value() << " " << c.dy;
        // A notice that stays is back in its place.
        EXPECT_EQ(notice->y(), 0);
    }
}

TEST_F(Notices, TheActionRunsOnceAndOnlyWhileItsNoticeShows) {
    int shows = 0;
    showInfoSnackBar(notices(), "Screenshot added to Gallery",
                     NoticeAction{"Show", [&] { ++shows; }});
    settle();
    click(item("noticeAction"));
    settle();
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(notices().shown());
    notices().runAction();
    EXPECT_EQ(shows, 1);

    // A replaced notice's action is dropped with it.
    int dropped = 0;
    showInfoSnackBar(notices(), "old", NoticeAction{"Show", [&] { ++dropped; }});
    showErrorSnackBar(notices(), "new");
    notices().runAction();
    EXPECT_EQ(dropped, 0);
    // So is an expired one's.
    showInfoSnackBar(notices(), "old", NoticeAction{"Show", [&] { ++dropped; }});
    timeline.advance(4s);
    notices().runAction();
    EXPECT_EQ(dropped, 0);
}

TEST_F(Notices, PngsOfBothNotices) {
    showErrorSnackBar(notices(), "Desk: Screen capture failed");
    settle();
    savePngs("notice-error");
    showInfoSnackBar(notices(), "Screenshot added to Gallery", NoticeAction{"Show", [] {}},
                     QMarginsF(16, 0, 16, 80));
    settle();
    savePngs("notice-info-floating");
}

TEST_F(Notices, PngsOfTheBottomActionBar) {
    QQmlComponent component(root->engine());
    component.setData(R"(
        import QtQuick
        import Glanceport.App
        Item {
            required property var kit
            anchors.fill: parent
            BottomActionBar {
                kit: parent.kit
                label: "Get started"
                action: function() {}
            }
        })",
                      QUrl("qrc:/qt/qml/Glanceport/App/screens/dialogs/BarPreview.qml"));
    QObject* made = component.createWithInitialProperties(
        {{"kit", QVariant::fromValue<QObject*>(root->kit())}}, root->engine()->rootContext());
    ASSERT_NE(made, nullptr) << component.errorString().toStdString();
    auto* bar = qobject_cast<QQuickItem*>(made);
    bar->setParent(root);
    bar->setParentItem(root->navigator());
    settle();
    QQuickItem* button = item("bottomActionButton");
    ASSERT_NE(button, nullptr);
    EXPECT_GE(button->height(), 48);
    // What is drawn, not the control's box: the style's insets do not count.
    auto* drawn = button->property("background").value<QQuickItem*>();
    ASSERT_NE(drawn, nullptr);
    EXPECT_GE(drawn->height(), 48);
    // The bar sits on the bottom edge, 8 below the top of its fade.
    EXPECT_EQ(button->y(), 8);
    savePngs("bottom-action-bar");
}

TEST(BottomActionBarMetrics, TheButtonFitsItsLabelAndTheBarKeepsClearOfInsets) {
    WindowMetrics plain;
    EXPECT_EQ(bottomActionBarMetrics(30, plain).buttonHeight, 62);
    EXPECT_EQ(bottomActionBarMetrics(29.2, plain).buttonHeight, 62);
    QFont normal;
    normal.setPixelSize(22);
    EXPECT_GE(bottomActionBarMetrics(labelTextHeight(normal), plain).buttonHeight, 48);
    EXPECT_EQ(bottomActionBarMetrics(labelTextHeight(normal, 2.0), plain).buttonHeight,
              32 + labelTextHeight(normal, 2.0));

    const struct {
        double keyboard;
        double viewPadding;
        double bottom;
    } cases[] = {{300, 0, 8}, {300, 34, 8}, {0, 0, 16}, {0, 34, 34}, {20, 34, 34}};
    for (const auto& c : cases) {
        WindowMetrics metrics;
        metrics.keyboardInset = c.keyboard;
        metrics.viewPadding = QMarginsF(0, 0, 0, c.viewPadding);
        EXPECT_EQ(bottomActionBarMetrics(30, metrics).bottomPadding, c.bottom)
            << c.keyboard << " " << c.viewPadding;
    }
}

// The first page's bottom controls (the home's bar and action button) keep their room: a notice
// sits above them.
TEST_F(Notices, ANoticeSitsAboveTheFirstPagesBottomControls) {
    QObject* rootSwitch = object("rootSwitch");
    ASSERT_NE(rootSwitch, nullptr);
    rootSwitch->setProperty("homeClearance", 136.0);
    showInfoSnackBar(notices(), "Paired with Desk", NoticeAction{"Show", [] {}});
    settle();
    QQuickItem* noticeFrame = item("noticeFrame");
    ASSERT_NE(noticeFrame, nullptr);
    const QRectF onHome = noticeFrame->mapRectToScene(noticeFrame->boundingRect());
    EXPECT_LE(onHome.bottom(), window->height() - 136.0);
    EXPECT_GT(onHome.bottom(), window->height() - 136.0 - 40);
}
