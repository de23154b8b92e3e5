// A whole instance on a desktop of its own, its gallery and viewer dragged by the real pointer
// through the X server (xdotool): the crop overlay's handles follow the pointer the whole way
// and nothing under the overlay moves, a vertical drag closes the viewer and a sideways one
// pages, and while the viewer is open the gallery behind it is off the accessibility bus. The
// controls are found by their accessible names and places; the grid's scroll is read from the
// place of a tile.

#include "support/shown_home_fixture.h"
#include "support/test_env.h"

#include <QColor>
#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace gp;
using namespace gp::test;

namespace {

const QString kGesturePlace = R"({"x":0.0,"y":0.0,"width":760.0,"height":600.0})";
constexpr int kGestureImages = 40;

QString shotName(int n) {
    return QStringLiteral("shot-%1.png").arg(n, 2, 10, QLatin1Char('0'));
}

ControlQuery tileOf(int n) {
    return {QStringLiteral("push button"), shotName(n)};
}

ControlQuery viewedImage(int n) {
    return {QString(), QStringLiteral("Image: ") + shotName(n)};
}

class ViewerGesturesEndToEnd : public ShownHomeFixture {
protected:
    ViewerGesturesEndToEnd()
        : ShownHomeFixture(QStringLiteral("10.201.63.1"), QStringLiteral("10.201.63.2"),
                           QStringLiteral("1280x800x24")) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShownHomeFixture::SetUp());
        if (IsSkipped())
            return;
        ASSERT_TRUE(writeGallery(QStringLiteral("light")));
    }

    // Enough images for the grid to scroll, each of its own colour, newest first.
    ::testing::AssertionResult writeGallery(const QString& theme) {
        QJsonArray items;
        for (int n = 0; n < kGestureImages; ++n) {
            const QColor colour = QColor::fromHsv((n * 37) % 360, 160, 200);
            if (!writeSolidPng(m_home->storageFolder() + "/" + shotName(n), colour))
                return ::testing::AssertionFailure() << "could not write " << n;
            const QString when =
                QStringLiteral("2024-05-01T10:%1:00.000Z").arg(59 - n, 2, 10, QLatin1Char('0'));
            items.append(storedGalleryItem(QStringLiteral("item-%1").arg(n), shotName(n), when));
        }
        if (!m_home->writePreferences({{"version", 3},
                                       {"welcome_completed", true},
                                       {"theme_mode", theme},
                                       {"window_dimensions", kGesturePlace},
                                       {"gallery_items", items}}))
            return ::testing::AssertionFailure() << "could not write the preferences";
        return ::testing::AssertionSuccess();
    }

    // A press at `from`, the pointer moved in steps by `by`, a release there: a hand's drag.
    ::testing::AssertionResult drag(QPoint from, QPoint by) {
        QStringList arguments{"mousemove",
                              QString::number(from.x()),
                              QString::number(from.y()),
                              "sleep",
                              "0.2",
                              "mousedown",
                              "1"};
        constexpr int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + by * i / steps;
            arguments << "sleep"
                      << "0.03"
                      << "mousemove" << QString::number(at.x()) << QString::number(at.y());
        }
        arguments << "sleep"
                  << "0.2"
                  << "mouseup"
                  << "1"
                  << "sleep"
                  << "0.3";
        return xdotool(arguments);
    }

    // The gallery shown with its grid scrolled a little, so that a drag that reached it would
    // move it either way; answers the place of the tile that is read for the scroll.
    ::testing::AssertionResult showScrolledGallery(QRect* tile) {
        if (!m_home->startShown(*m_desktop))
            return ::testing::AssertionFailure() << "the instance did not start shown";
        auto pressed = m_screen->press({QStringLiteral("list item"), QStringLiteral("Gallery")},
                                       QStringLiteral("Press"));
        if (!pressed)
            return pressed;
        Control first;
        auto shown = m_screen->waitFor(tileOf(0), &first);
        if (!shown)
            return shown;
        auto wheeled =
            xdotool({"mousemove", QString::number(first.rect.center().x()),
                     QString::number(first.rect.center().y() + 120), "click", "5", "sleep", "0.8"});
        if (!wheeled)
            return wheeled;
        return readTile(tile);
    }

    // The place of the third image's tile, once it has stood still for a moment.
    ::testing::AssertionResult readTile(QRect* place) {
        Control tile;
        QRect last;
        for (int round = 0; round < 20; ++round) {
            auto found = m_screen->waitFor(tileOf(2), &tile);
            if (!found)
                return found;
            if (tile.rect == last) {
                *place = tile.rect;
                return ::testing::AssertionSuccess();
            }
            last = tile.rect;
            m_desktop->run("sleep", {"0.3"});
        }
        return ::testing::AssertionFailure() << "the grid did not come to rest";
    }

    ::testing::AssertionResult openViewerOn(int n) {
        auto clicked = m_screen->click(tileOf(n));
        if (!clicked)
            return clicked;
        return m_screen->waitFor(viewedImage(n));
    }
};

TEST_F(ViewerGesturesEndToEnd, CropHandlesFollowThePointerAndNothingUnderTheOverlayMoves) {
    QRect before;
    ASSERT_TRUE(showScrolledGallery(&before));
    ASSERT_TRUE(openViewerOn(2));
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("Edit")}));
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("push button"), QStringLiteral("Top edge")}));
    EXPECT_TRUE(m_screen->savePng("e2e-crop-overlay", "Glanceport"));

    // Each handle dragged inwards, up and down, sideways and across; each ends where the
    // pointer let go of it, however far it went.
    const struct {
        const char* handle;
        QPoint by;
    } drags[] = {
        {"Bottom edge", {0, -70}},
        {"Top edge", {0, 60}},
        {"Left edge", {80, 0}},
        {"Right edge", {-80, 0}},
        {"Bottom right corner", {-50, -40}},
        {"Top left corner", {40, 30}},
    };
    for (const auto& each : drags) {
        SCOPED_TRACE(each.handle);
        const ControlQuery query{QStringLiteral("push button"), QLatin1String(each.handle)};
        Control handle;
        ASSERT_TRUE(m_screen->waitFor(query, &handle));
        const QPoint from = handle.rect.center();
        ASSERT_TRUE(drag(from, each.by));
        Control moved;
        ASSERT_TRUE(m_screen->waitFor(query, &moved));
        const QPoint went = moved.rect.center() - from;
        // A corner's handle moves with both of its edges; an edge's along its own axis (the
        // other coordinate follows the middle of the shortened edge).
        const bool corner = QString::fromLatin1(each.handle).contains("corner");
        if (corner || each.by.x() != 0) {
            EXPECT_LE(std::abs(went.x() - each.by.x()), 3) << went.x() << " for " << each.by.x();
        }
        if (corner || each.by.y() != 0) {
            EXPECT_LE(std::abs(went.y() - each.by.y()), 3) << went.y() << " for " << each.by.y();
        }
    }

    // Cancel leaves the viewer on the image it was on, and the grid behind where it was.
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("Cancel")}));
    ASSERT_TRUE(m_screen->waitGone({QStringLiteral("push button"), QStringLiteral("Top edge")}));
    EXPECT_TRUE(m_screen->waitFor(viewedImage(2)));
    ASSERT_TRUE(m_screen->pressKeys({"Escape"}));
    ASSERT_TRUE(m_screen->waitGone(viewedImage(2)));
    QRect after;
    ASSERT_TRUE(readTile(&after));
    EXPECT_EQ(after, before);
}

TEST_F(ViewerGesturesEndToEnd, AVerticalDragClosesTheViewerAndASidewaysOnePages) {
    QRect before;
    ASSERT_TRUE(showScrolledGallery(&before));
    ASSERT_TRUE(openViewerOn(2));
    Control image;
    ASSERT_TRUE(m_screen->waitFor(viewedImage(2), &image));
    const QPoint middle = image.rect.center();

    EXPECT_TRUE(m_screen->savePng("e2e-viewer-over-gallery-light", "Glanceport"));

    // Sideways: the next image, then back; the grid behind stays.
    ASSERT_TRUE(drag(middle, {-300, 0}));
    EXPECT_TRUE(m_screen->waitFor(viewedImage(3)));
    ASSERT_TRUE(drag(middle, {300, 0}));
    EXPECT_TRUE(m_screen->waitFor(viewedImage(2)));

    // Up and down: a short drag leaves the viewer open, a long one closes it.
    ASSERT_TRUE(drag(middle, {0, -25}));
    EXPECT_TRUE(m_screen->waitFor(viewedImage(2)));
    ASSERT_TRUE(drag(middle, {0, -200}));
    EXPECT_TRUE(m_screen->waitGone(viewedImage(2)));
    QRect after;
    ASSERT_TRUE(readTile(&after));
    EXPECT_EQ(after, before);

    ASSERT_TRUE(openViewerOn(2));
    ASSERT_TRUE(drag(middle, {0, 200}));
    EXPECT_TRUE(m_screen->waitGone(viewedImage(2)));
    ASSERT_TRUE(readTile(&after));
    EXPECT_EQ(after, before);
}

TEST_F(ViewerGesturesEndToEnd, TheOpenViewerIsAloneOnTheAccessibilityBus) {
    ASSERT_TRUE(writeGallery(QStringLiteral("dark")));
    QRect tile;
    ASSERT_TRUE(showScrolledGallery(&tile));
    ASSERT_TRUE(openViewerOn(2));
    // The viewer's own controls are there, and the page behind it is not: neither its tiles
    // nor its navigation nor its "Menu" (which would open the gallery's menu behind).
    EXPECT_TRUE(m_screen->waitFor({QStringLiteral("push button"), QStringLiteral("Menu")}));
    EXPECT_TRUE(m_screen->waitFor({QStringLiteral("push button"), QStringLiteral("Next image")}));
    EXPECT_TRUE(m_screen->waitGone(tileOf(3)));
    EXPECT_TRUE(m_screen->waitGone({QStringLiteral("list item"), QStringLiteral("Gallery")}));
    const QStringList lines = m_screen->screen().split('\n');
    const auto showingMenus = std::count_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("\"Menu\"")) &&
               line.contains(QStringLiteral("showing"));
    });
    EXPECT_EQ(showingMenus, 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(m_screen->savePng("e2e-viewer-over-gallery-dark", "Glanceport"));

    // Once it is closed the page is back, at the same place.
    ASSERT_TRUE(m_screen->pressKeys({"Escape"}));
    EXPECT_TRUE(m_screen->waitFor(tileOf(3)));
    QRect after;
    ASSERT_TRUE(readTile(&after));
    EXPECT_EQ(after, tile);
}

} // namespace
