// The viewer's fixed rules: zoom arithmetic, margins, keys, menu entries and decoding ahead.

#include "screens/viewer/viewer_rules.h"
#include "screens/viewer/zoom_math.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Calls the viewer's rule functions directly with plain numbers, so no window or picture is
// needed. In the zoom tests a QMatrix4x4 is the whole state: the tap, wheel and pan functions take
// the current matrix and return the next, and the tests chain them and map points through the
// result. Margins, decoding ahead, menu entries and keys are tables instead, where each row is
// handed to one TEST_P body, so a new case is a new row. Matrix results are compared with a
// tolerance because QMatrix4x4 stores floats.
TEST(DoubleTap, TargetScaleFollowsTheWindow) {
    EXPECT_DOUBLE_EQ(doubleTapTargetScale({1000, 800}), 2);
    EXPECT_NEAR(doubleTapTargetScale({400, 1000}), 4.28, 1e-9);
}

// The zoom keeps the tap as its fixed point, so a point p lands at tap + 4.28 * (p - tap). The
// origin therefore lands at x = 120 - 4.28 * 120 = -393.6, the -120 * 3.28 expected below.
TEST(DoubleTap, KeepsTheTappedPointAndGoesBackOnTheSecondTap) {
    const QSizeF window(400, 1000);
    const QPointF tap(120, 700);
    const QMatrix4x4 zoomed = doubleTapEnd(QMatrix4x4(), tap, window);
    EXPECT_NEAR(matrixScale(zoomed), 4.28, 1e-5);
    const QPointF stays = zoomed.map(tap);
    EXPECT_NEAR(stays.x(), tap.x(), 1e-3);
    EXPECT_NEAR(stays.y(), tap.y(), 1e-3);
    // Elsewhere the image moves away from the tap.
    EXPECT_NEAR(zoomed.map(QPointF(0, 0)).x(), -120 * 3.28, 1e-3);
    // No tap count is passed in: the zoomed matrix alone turns this tap into the way back.
    EXPECT_TRUE(doubleTapEnd(zoomed, tap, window).isIdentity());
    // Zoomed further than the target by the wheel: the tap also goes back.
    EXPECT_TRUE(doubleTapEnd(zoomAbout(zoomed, tap, 1.5), tap, window).isIdentity());
}

TEST(DoubleTap, CurveEasesInAndOut) {
    EXPECT_DOUBLE_EQ(zoomCurve(0), 0);
    EXPECT_DOUBLE_EQ(zoomCurve(1), 1);
    EXPECT_NEAR(zoomCurve(0.5), 0.5, 1e-6);
    // A straight line would give 0.2 here and 0.8 on the next line. The curve has to stay below
    // 0.12 and above 0.88, so a linear one fails both.
    EXPECT_LT(zoomCurve(0.2), 0.2 * 0.6);
    EXPECT_GT(zoomCurve(0.8), 1 - 0.2 * 0.6);
    // Halfway from scale 1 to scale 3 is 1 + (3 - 1) * 0.5 = 2: the blend itself is linear, and
    // easing must come from the progress given to it.
    const QMatrix4x4 half = lerpMatrix(QMatrix4x4(), doubleTapMatrix({0, 0}, 3), 0.5);
    EXPECT_NEAR(matrixScale(half), 2, 1e-6);
}

TEST(Zoom, AboutThePointerWithinItsBounds) {
    const QPointF pointer(300, 200);
    QMatrix4x4 m = zoomAbout(QMatrix4x4(), pointer, 2.5);
    EXPECT_NEAR(matrixScale(m), 2.5, 1e-6);
    EXPECT_NEAR(m.map(pointer).x(), 300, 1e-3);
    EXPECT_NEAR(m.map(pointer).y(), 200, 1e-3);
    // Panned, then zoomed about another point: what was under that point stays there.
    m = panBy(m, {-40, 25});
    const QPointF other(100, 100);
    // The inverse matrix gives the content point now under (100, 100). Mapping that same point
    // after the next zoom must lead back to (100, 100), whatever pan came before.
    const QPointF shownBefore = m.inverted().map(other);
    m = zoomAbout(m, other, 1.2);
    EXPECT_NEAR(m.map(shownBefore).x(), 100, 1e-2);
    EXPECT_NEAR(m.map(shownBefore).y(), 100, 1e-2);

    // The limits hold for the resulting scale: starting from 1, a factor of 100 ends at the
    // maximum and 0.001 at the minimum.
    EXPECT_NEAR(matrixScale(zoomAbout(QMatrix4x4(), pointer, 100)), kMaxZoomScale, 1e-5);
    EXPECT_NEAR(matrixScale(zoomAbout(QMatrix4x4(), pointer, 0.001)), kMinZoomScale, 1e-6);
}

// A zoomed image is panned up to its edges and no further: the view stays covered.
TEST(Zoom, APanStopsAtTheZoomedContentsEdges) {
    const QSizeF view(800, 600);
    // Doubling about the view's centre makes the content 1600 x 1200 with its top left at (-400,
    // -300). To cover the 800 x 600 view that corner must stay within -800..0 across and -600..0
    // down, so each row expects start plus drag, cut to that range.
    const QMatrix4x4 zoomed = zoomAbout(QMatrix4x4(), {400, 300}, 2);
    const struct {
        QPointF drag;
        QPointF topLeft;
    } rows[] = {
        {{100, 50}, {-300, -250}},      // within reach
        {{5000, 0}, {0, -300}},         // far right: the content's left edge at the view's
        {{-5000, -5000}, {-800, -600}}, // far up and left: its bottom right at the view's
        {{0, 4000}, {-400, 0}},
    };
    for (const auto& row : rows) {
        const QMatrix4x4 m = panWithin(zoomed, row.drag, view);
        const QPointF topLeft = m.map(QPointF(0, 0));
        EXPECT_NEAR(topLeft.x(), row.topLeft.x(), 1e-3) << row.drag.x() << "," << row.drag.y();
        EXPECT_NEAR(topLeft.y(), row.topLeft.y(), 1e-3) << row.drag.x() << "," << row.drag.y();
        EXPECT_NEAR(matrixScale(m), 2, 1e-6);
    }
    // Not zoomed in, the content is the view: it does not move.
    EXPECT_NEAR(panWithin(QMatrix4x4(), {30, 0}, view).map(QPointF(0, 0)).x(), 0, 1e-3);
}

TEST(Zoom, ScaleOfAMatrixAndWhatCountsAsZoomed) {
    QMatrix4x4 stretched;
    // With unequal axes the larger one counts, 3 and not 1.5.
    stretched.scale(1.5f, 3.0f);
    EXPECT_NEAR(matrixScale(stretched), 3, 1e-6);
    EXPECT_FALSE(isZoomedScale(1));
    EXPECT_FALSE(isZoomedScale(0.5));
    EXPECT_TRUE(isZoomedScale(1.01));
    // NaN compares false with everything, so a plain "scale > 1" would answer false here. A broken
    // scale has to count as zoomed, and matrixScale below must pass the NaN on instead of hiding
    // it.
    EXPECT_TRUE(isZoomedScale(std::numeric_limits<qreal>::quiet_NaN()));
    QMatrix4x4 broken;
    broken(0, 0) = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(matrixScale(broken)));
}

struct MarginRow {
    qreal shortest;
    qreal side;
};

class Margins : public ::testing::TestWithParam<MarginRow> {};

TEST_P(Margins, SideByTheShortestSideTopAndBottomFixed) {
    const qreal s = GetParam().shortest;
    // The same shortest side is tried as width and as height, since orientation must not matter.
    // The four insets differ so that a mixed-up edge shows: top is 72 + 5 = 77 and bottom 72 + 11
    // = 83.
    for (QSizeF window : {QSizeF(s, 1200), QSizeF(1200, s)}) {
        const QMarginsF m = viewerImageMargins(window, QMarginsF(3, 5, 7, 11));
        EXPECT_EQ(m, QMarginsF(GetParam().side + 3, 77, GetParam().side + 7, 83));
    }
}

// 399 and 400 pin the first step, which belongs to the wider margin; 700 already has the widest,
// while 650 does not.
INSTANTIATE_TEST_SUITE_P(Table, Margins,
                         ::testing::Values(MarginRow{390, 16}, MarginRow{650, 32},
                                           MarginRow{900, 48}, MarginRow{399, 16},
                                           MarginRow{400, 32}, MarginRow{700, 48}));

struct PrecacheRow {
    const char* name;
    int current, next, count;
    QList<int> decoded;
};

class Precache : public ::testing::TestWithParam<PrecacheRow> {};

// After a step, the page just left is a neighbour but is not listed again: 2 to 3 gives only 4.
// After a jump both sides are listed, and indexes outside 0..count - 1 are left out.
TEST_P(Precache, OnlyTheNeighboursNotYetDecoded) {
    const auto& row = GetParam();
    EXPECT_EQ(precacheIndexes(row.current, row.next, row.count), row.decoded);
}

INSTANTIATE_TEST_SUITE_P(Table, Precache,
                         ::testing::Values(PrecacheRow{"stepForward", 2, 3, 10, {4}},
                                           PrecacheRow{"stepBack", 3, 2, 10, {1}},
                                           PrecacheRow{"jump", 1, 6, 10, {5, 7}},
                                           PrecacheRow{"stepOntoTheLast", 8, 9, 10, {}},
                                           PrecacheRow{"stepOntoTheFirst", 1, 0, 10, {}},
                                           PrecacheRow{"jumpToTheFirst", 5, 0, 10, {1}}),
                         [](const auto& test) { return std::string(test.param.name); });

struct MenuRow {
    const char* name;
    bool desktop, phone, trashed;
    QList<ViewerMenuEntry> entries;
};

class Menu : public ::testing::TestWithParam<MenuRow> {};

// The lists are compared element by element, so a changed order fails as well as a missing entry.
TEST_P(Menu, EntriesInOrder) {
    const auto& row = GetParam();
    EXPECT_EQ(viewerMenuEntries(row.desktop, row.phone, row.trashed), row.entries);
}

using E = ViewerMenuEntry;
INSTANTIATE_TEST_SUITE_P(
    Table, Menu,
    ::testing::Values(MenuRow{"desktop", true, false, false, {E::copy, E::saveAs, E::fileInfo}},
                      MenuRow{"phone", false, true, false, {E::saveToGallery, E::fileInfo}},
                      MenuRow{"trashedDesktop", true, false, true, {E::fileInfo}},
                      MenuRow{"trashedPhone", false, true, true, {E::fileInfo}}),
    [](const auto& test) { return std::string(test.param.name); });

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits or underscores.
struct KeyRow {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool trashed;
    ViewerKeyAction action;
};

class Keys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(Keys, Table) {
    const auto& row = GetParam();
    EXPECT_EQ(viewerKeyAction(row.key, row.modifiers, row.trashed), row.action);
}

using A = ViewerKeyAction;
constexpr auto kNone = Qt::NoModifier;
constexpr auto kCtrl = Qt::ControlModifier;
// Modifiers must match: an added Shift turns Ctrl+C into nothing. The keypad flag is the exception
// for arrows, as Qt sets it on keypad keys. For Delete, the trashed flag decides between moving to
// the trash and deleting for good.
INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(KeyRow{"copy", Qt::Key_C, kCtrl, false, A::copy},
                      KeyRow{"copyTrashed", Qt::Key_C, kCtrl, true, A::copy},
                      KeyRow{"saveAs", Qt::Key_S, kCtrl, false, A::saveAs},
                      KeyRow{"info", Qt::Key_I, kCtrl, true, A::showInfo},
                      KeyRow{"plainC", Qt::Key_C, kNone, false, A::none},
                      KeyRow{"ctrlShiftC", Qt::Key_C, kCtrl | Qt::ShiftModifier, false, A::none},
                      KeyRow{"deleteLive", Qt::Key_Delete, kNone, false, A::moveToTrash},
                      KeyRow{"deleteTrashed", Qt::Key_Delete, kNone, true, A::deleteForGood},
                      KeyRow{"right", Qt::Key_Right, kNone, false, A::next},
                      KeyRow{"left", Qt::Key_Left, kNone, true, A::previous},
                      KeyRow{"keypadRight", Qt::Key_Right, Qt::KeypadModifier, false, A::next},
                      KeyRow{"backspace", Qt::Key_Backspace, kNone, false, A::close},
                      KeyRow{"escape", Qt::Key_Escape, kNone, true, A::close},
                      KeyRow{"exit", Qt::Key_Exit, kNone, false, A::close},
                      KeyRow{"back", Qt::Key_Back, kNone, false, A::none}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
