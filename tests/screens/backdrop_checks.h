#pragma once
// The page gradient's checks, run under each of Qt Quick's renderers by a test program of its
// own (the renderer is fixed by a process's first window): the window must show what paint()
// paints, with the item's opacity over the whole of it, and the painter must paint again only
// for a changed input or size.

#include "screens/kit/background/decorative_background_painter.h"
#include "support/view_harness.h"

#include <QPainter>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gp::test {

// What the painter paints, over the window's colour `under`, at the item's opacity.
inline QRgb composed(const QImage& painted, QPoint at, QRgb under, double opacity) {
    const QRgb p = painted.pixel(at); // premultiplied ARGB
    const double a = qAlpha(p) / 255.0 * opacity;
    const auto channel = [&](int own, int below) {
        return qBound(0, int(std::lround(own * opacity + below * (1 - a))), 255);
    };
    return qRgb(channel(qRed(p), qRed(under)), channel(qGreen(p), qGreen(under)),
                channel(qBlue(p), qBlue(under)));
}

inline int largestDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The window shows what paint() paints, at the item's opacity, under `api`.
inline void checkShowsWhatItPaints(QSGRendererInterface::GraphicsApi api) {
    struct Case {
        const char* name;
        const char* qml;
        int tolerance; // a translucent item is blended by the renderer, rounding on its own
    };
    // A hardware renderer interpolates the vertices' colours with a rounding of its own.
    const int renderersOwn = api == QSGRendererInterface::Software ? 0 : 1;
    const Case cases[] = {
        {"opaque colour",
         R"(import QtQuick
            import Glanceport.App
            GradientBackdrop { width: 300; height: 200; color: "#204080" })",
         0},
        {"no colour",
         R"(import QtQuick
            import Glanceport.App
            GradientBackdrop { width: 300; height: 200 })",
         1},
        {"panel at the theme's opacity",
         R"(import QtQuick
            import Glanceport.App
            DecorativeBackground { width: 220; height: 260; offsetX: 40 })",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness ui;
        QQuickItem* view = ui.loadText(c.qml);
        ASSERT_NE(view, nullptr);
        const QImage shown = ui.grab();
        ASSERT_EQ(ui.window().rendererInterface()->graphicsApi(), api);
        auto* painter = qobject_cast<DecorativeBackgroundPainter*>(view);
        if (!painter)
            painter = qobject_cast<DecorativeBackgroundPainter*>(ui.find("decorativePainter"));
        ASSERT_NE(painter, nullptr);
        const QSize size = view->size().toSize();
        QImage own(size, QImage::Format_ARGB32_Premultiplied);
        own.fill(Qt::transparent);
        QPainter onto(&own);
        painter->paint(&onto);
        onto.end();
        const QRgb under = shown.pixel(size.width() + 5, size.height() / 2);
        const int w = size.width() - 1, h = size.height() - 1;
        for (const QPoint at : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h),
                                QPoint(w / 2, h / 2), QPoint(w / 3, 2 * h / 3)}) {
            EXPECT_LE(largestDifference(shown.pixel(at), composed(own, at, under, view->opacity())),
                      c.tolerance + renderersOwn)
                << "at " << at.x() << "," << at.y();
        }
    }
}

// It paints again for a changed input or size and never for equal ones, under `api`.
inline void checkPaintsOnlyForChanges(QSGRendererInterface::GraphicsApi api) {
    ViewHarness ui;
    QQuickItem* view = ui.loadText(R"(
        import QtQuick
        import Glanceport.App
        GradientBackdrop { width: 300; height: 200 })");
    ASSERT_NE(view, nullptr);
    auto* painter = qobject_cast<DecorativeBackgroundPainter*>(view);
    ASSERT_NE(painter, nullptr);
    ui.grab();
    ASSERT_EQ(ui.window().rendererInterface()->graphicsApi(), api);
    const int initial = painter->paintCount();
    ASSERT_GE(initial, 1);
    painter->setOffsetX(painter->offsetX());
    painter->setColor(painter->color());
    ui.grab();
    EXPECT_EQ(painter->paintCount(), initial);
    painter->setColor(Qt::red);
    ui.grab();
    EXPECT_EQ(painter->paintCount(), initial + 1);
    view->setSize(QSizeF(120, 260));
    const QImage shown = ui.grab();
    EXPECT_EQ(painter->paintCount(), initial + 2);
    // The new size is what shows: its far corner is painted, beyond it the window's own colour.
    EXPECT_NE(shown.pixel(119, 259), shown.pixel(125, 259));
}

} // namespace gp::test
