// The crop rectangle's rules and the overlay's view model, without QML: drags of each handle
// under each aspect ratio, the bounds of the image, the minimum size, the aspect choices, reset
// and the pixels delivered.

#include "screens/crop/crop_rules.h"
#include "screens/crop/crop_view_model.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gp;

namespace {

// A 4:3 image, which is the ratio the rows with the original aspect must keep.
const QSizeF kImage(400, 300);
// The least width and height, in the same units as the image.
constexpr qreal kMin = 20;

// One drag and its result. The name becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores.
struct DragRow {
    const char* name;
    QRectF start;
    CropHandle handle;
    // The whole movement from the start, positive to the right and downwards.
    QPointF delta;
    CropAspect aspect;
    // Given as left, top, width and height, not as two corners: {130, 100, 170, 100} still ends at
    // x = 300.
    QRectF expected;
};

class CropDrags : public ::testing::TestWithParam<DragRow> {};

// First compares with the row's exact result, then checks limits that hold for all rows, so a new
// row with a wrong expectation outside the image fails as well.
TEST_P(CropDrags, FollowTheRules) {
    const DragRow& row = GetParam();
    const QRectF r = dragCropRect(row.start, row.handle, row.delta, row.aspect, kImage, kMin);
    EXPECT_NEAR(r.left(), row.expected.left(), 1e-9);
    EXPECT_NEAR(r.top(), row.expected.top(), 1e-9);
    EXPECT_NEAR(r.width(), row.expected.width(), 1e-9);
    EXPECT_NEAR(r.height(), row.expected.height(), 1e-9);
    // Whatever the drag, the rectangle stays inside the image and above the minimum.
    EXPECT_GE(r.left(), 0);
    EXPECT_GE(r.top(), 0);
    // For QRectF, right() is left plus width, without the one pixel less that QRect has. A
    // rectangle that touches the image's edge therefore gives exactly the image's width.
    EXPECT_LE(r.right(), kImage.width() + 1e-9);
    EXPECT_LE(r.bottom(), kImage.height() + 1e-9);
    EXPECT_GE(r.width(), kMin - 1e-9);
    EXPECT_GE(r.height(), kMin - 1e-9);
}

// Leaves 100 free on all four sides of the image.
const QRectF kMiddle(100, 100, 200, 100);
// Its free space differs by side: 100 left, 200 right, 50 above and 150 below. The clamping rows
// for the square depend on this.
const QRectF kSquare(100, 50, 100, 100);

// With a fixed ratio, a dragged corner leaves the opposite one in place: in squareCornerTallerDrag
// the larger part, 30, makes the side 130, and (200, 150) stays. A dragged edge grows the other
// direction evenly about the middle: squareEdgeClampsAtTheNearerSide has its centre line at y =
// 100, so the height can't pass 200 although the width had room for 300. In originalBottomEdge the
// height becomes 150, so the width is 200 about x = 120. In freeMinimumHolds the right edge stays
// at 300, so the left stops at 280.
INSTANTIATE_TEST_SUITE_P(
    Table, CropDrags,
    ::testing::Values(
        // Freeform: each edge alone, corners two edges.
        DragRow{"freeLeft",
                kMiddle,
                CropHandle::left,
                {30, 40},
                CropAspect::freeform,
                {130, 100, 170, 100}},
        DragRow{"freeTop",
                kMiddle,
                CropHandle::top,
                {30, -40},
                CropAspect::freeform,
                {100, 60, 200, 140}},
        DragRow{"freeRight",
                kMiddle,
                CropHandle::right,
                {-50, 10},
                CropAspect::freeform,
                {100, 100, 150, 100}},
        DragRow{"freeBottom",
                kMiddle,
                CropHandle::bottom,
                {5, 25},
                CropAspect::freeform,
                {100, 100, 200, 125}},
        DragRow{"freeCorner",
                kMiddle,
                CropHandle::bottomLeft,
                {-20, 30},
                CropAspect::freeform,
                {80, 100, 220, 130}},
        DragRow{"freeEdgeClampsAtTheImage",
                kMiddle,
                CropHandle::right,
                {500, 0},
                CropAspect::freeform,
                {100, 100, 300, 100}},
        DragRow{"freeCornerClampsAtBothSides",
                kMiddle,
                CropHandle::topLeft,
                {-500, -500},
                CropAspect::freeform,
                {0, 0, 300, 200}},
        DragRow{"freeMinimumHolds",
                kMiddle,
                CropHandle::left,
                {400, 0},
                CropAspect::freeform,
                {280, 100, 20, 100}},
        DragRow{"freeMinimumHoldsUpwards",
                kMiddle,
                CropHandle::bottom,
                {0, -400},
                CropAspect::freeform,
                {100, 100, 200, 20}},
        // Moving keeps the size and stops at the image's edges.
        DragRow{"move",
                kMiddle,
                CropHandle::move,
                {-30, 20},
                CropAspect::freeform,
                {70, 120, 200, 100}},
        DragRow{"moveClamps",
                kMiddle,
                CropHandle::move,
                {500, -500},
                CropAspect::square,
                {200, 0, 200, 100}},
        // Square: a corner follows the larger part of the drag and keeps the opposite corner.
        DragRow{"squareCorner",
                kSquare,
                CropHandle::bottomRight,
                {40, 10},
                CropAspect::square,
                {100, 50, 140, 140}},
        DragRow{"squareCornerTallerDrag",
                kSquare,
                CropHandle::topLeft,
                {-5, -30},
                CropAspect::square,
                {70, 20, 130, 130}},
        DragRow{"squareCornerClampsAtTheImage",
                kSquare,
                CropHandle::bottomRight,
                {400, 400},
                CropAspect::square,
                {100, 50, 250, 250}},
        DragRow{"squareMinimum",
                kSquare,
                CropHandle::topRight,
                {-300, 300},
                CropAspect::square,
                {100, 130, 20, 20}},
        DragRow{"squareEdgeGrowsAboutTheCentreLine",
                kSquare,
                CropHandle::right,
                {20, 0},
                CropAspect::square,
                {100, 40, 120, 120}},
        DragRow{"squareEdgeClampsAtTheNearerSide",
                kSquare,
                CropHandle::right,
                {300, 0},
                CropAspect::square,
                {100, 0, 200, 200}},
        // Original: the image's own 4:3.
        DragRow{"originalCorner",
                QRectF(40, 30, 160, 120),
                CropHandle::bottomRight,
                {80, 0},
                CropAspect::original,
                {40, 30, 240, 180}},
        DragRow{"originalCornerClamps",
                QRectF(40, 30, 160, 120),
                CropHandle::topLeft,
                {-300, -300},
                CropAspect::original,
                {0, 0, 200, 150}},
        DragRow{"originalBottomEdge",
                QRectF(40, 30, 160, 120),
                CropHandle::bottom,
                {0, 30},
                CropAspect::original,
                {20, 30, 200, 150}}),
    [](const auto& test) { return std::string(test.param.name); });

// The sliver shows the order of the rules: its centre is at y = 2.5, so a side of 20 would start
// at -7.5 and is then pushed down to 0.
TEST(CropRules, AspectChoicesFitInsideTheRectangleAboutItsCentre) {
    EXPECT_EQ(rectForAspect(kMiddle, CropAspect::freeform, kImage, kMin), kMiddle);
    EXPECT_EQ(rectForAspect(kMiddle, CropAspect::square, kImage, kMin), QRectF(150, 100, 100, 100));
    // The height of 100 is the limit, so 4:3 gives a width of 400/3 about x = 200. QRectF compares
    // with a tolerance, so these fractions need not match to the last bit.
    EXPECT_EQ(rectForAspect(kMiddle, CropAspect::original, kImage, kMin),
              QRectF(200 - 200.0 / 3, 100, 400.0 / 3, 100));
    // The whole image squared: as tall as the image, centred.
    EXPECT_EQ(rectForAspect(QRectF(QPointF(0, 0), kImage), CropAspect::square, kImage, kMin),
              QRectF(50, 0, 300, 300));
    // A sliver grows to the minimum and stays inside the image.
    EXPECT_EQ(rectForAspect(QRectF(0, 0, 400, 5), CropAspect::square, kImage, kMin),
              QRectF(190, 0, 20, 20));
}

TEST(CropRules, PixelsAreWholeAndInsideTheImage) {
    const QSize image(400, 300);
    // The edges are rounded, not the size: 10.4 and 110.6 become 10 and 111, so the width is 101
    // although 100.2 alone would round to 100.
    EXPECT_EQ(cropPixelRect(QRectF(10.4, 20.6, 100.2, 50.1), image), QRect(10, 21, 101, 50));
    EXPECT_EQ(cropPixelRect(QRectF(-3, -3, 500, 500), image), QRect(0, 0, 400, 300));
    // Rounding would put this start at 400, 300, outside the image. It is held at the last pixel,
    // and the size never falls to zero.
    EXPECT_EQ(cropPixelRect(QRectF(399.8, 299.9, 0.1, 0.1), image), QRect(399, 299, 1, 1));
}

TEST(CropOverlayModel, DragsInViewUnitsAndDeliversThePixels) {
    // The vector counts the answers, while an empty optional inside it stands for a cancelled
    // crop. It is declared before the model, whose callback refers to it.
    std::vector<std::optional<QRect>> answers;
    CropViewModel model(QSize(800, 600), QUrl(), "tag",
                        [&](std::optional<QRect> r) { answers.push_back(r); });
    // A 432 × 404 view: 400 × 300 for the image (scale 0.5) inside the margins and toolbar.
    model.setViewSize(432, 404);
    EXPECT_DOUBLE_EQ(model.imageViewWidth(), 400);
    // The 32 units left over in the width are split evenly between the two sides.
    EXPECT_DOUBLE_EQ(model.imageX(), 16);
    EXPECT_EQ(model.pixelRect(), QRect(0, 0, 800, 600));

    // The largest square has the image's height, 600, and is centred, so 100 pixels are left on
    // either side.
    model.chooseAspect(int(CropAspect::square));
    EXPECT_EQ(model.pixelRect(), QRect(100, 0, 600, 600));
    model.beginDrag(int(CropHandle::bottomRight));
    // If the reports were added up, the two would make 250 on screen and leave only 100 pixels.
    model.dragTo(-100, -20);
    model.dragTo(-150, -50);
    model.endDrag();
    // The last report counts, from where the drag began: 150 on screen is 300 pixels.
    EXPECT_EQ(model.pixelRect(), QRect(100, 0, 300, 300));
    // The crop's width is in view units, half the 300 pixels at this scale.
    EXPECT_DOUBLE_EQ(model.cropWidth(), 150);

    // The minimum is the screen's 48 units: 96 pixels at this scale.
    model.beginDrag(int(CropHandle::topLeft));
    // Far past the opposite corner, which stays at pixel (400, 300). The minimum of 96 then puts
    // the top left at (304, 204).
    model.dragTo(400, 400);
    model.endDrag();
    EXPECT_EQ(model.pixelRect(), QRect(304, 204, 96, 96));

    model.reset();
    EXPECT_EQ(model.aspect(), int(CropAspect::freeform));
    EXPECT_EQ(model.pixelRect(), QRect(0, 0, 800, 600));

    // Two steps move the left edge by 40 pixels, which is 10 screen units a step at this scale.
    // The right edge stays, so the width drops to 760.
    model.nudge(int(CropHandle::left), 2, 0);
    EXPECT_EQ(model.pixelRect(), QRect(40, 0, 760, 600));

    model.done();
    // Comes after the answer has been given, so it must add nothing.
    model.cancel();
    // Fatal, since the next line reads the first element.
    ASSERT_EQ(answers.size(), 1u) << "one answer only";
    EXPECT_EQ(answers[0], QRect(40, 0, 760, 600));
}

TEST(CropOverlayModel, EscapeCancelsAndOtherKeysPass) {
    std::vector<std::optional<QRect>> answers;
    CropViewModel model(QSize(10, 10), QUrl(), "tag",
                        [&](std::optional<QRect> r) { answers.push_back(r); });
    // False tells the caller that the key was not used, so it can be handled elsewhere.
    EXPECT_FALSE(model.handleKey(Qt::Key_Delete, 0));
    EXPECT_FALSE(model.takesKey(Qt::Key_Backspace, 0));
    EXPECT_TRUE(model.takesKey(Qt::Key_Escape, 0));
    EXPECT_TRUE(model.handleKey(Qt::Key_Escape, 0));
    ASSERT_EQ(answers.size(), 1u);
    // An empty optional means cancelled, as opposed to a rectangle that covers the whole image.
    EXPECT_FALSE(answers[0]);
}

TEST(CropOverlayModel, EveryHandleHasItsName) {
    CropViewModel model(QSize(10, 10), QUrl(), "tag", [](std::optional<QRect>) {});
    // A set ignores the order of the handles, but a name used twice would leave fewer than eight
    // entries and fail.
    QSet<QString> names;
    for (const QVariant& place : model.handlePlaces())
        names << place.toMap().value("name").toString();
    EXPECT_EQ(names, (QSet<QString>{"Top left corner", "Top edge", "Top right corner", "Right edge",
                                    "Bottom right corner", "Bottom edge", "Bottom left corner",
                                    "Left edge"}));
    // Moving the whole rectangle has no place among the handles; the area carries its own name.
    EXPECT_EQ(model.areaName(), "Crop area");
}

} // namespace
