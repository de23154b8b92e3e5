// A whole instance on a desktop of its own with a gallery of 2,000 screenshots, its grid's
// scroll bar dragged to the end and back by the real pointer through the X server (xdotool):
// every tile in view shows its picture. The tiles are found by their accessible names and
// places, their pictures read from the window's pixels.

#include "support/shown_home_fixture.h"
#include "support/test_env.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

const QString kScrollPlace = R"({"x":0.0,"y":0.0,"width":1100.0,"height":760.0})";
constexpr int kScrollImages = 2000;

QString manyName(int n) {
    return QStringLiteral("many-%1.png").arg(n, 4, 10, QLatin1Char('0'));
}

// Saturated, so a picture shows apart from every ground of the window.
QColor manyColour(int n) {
    return QColor::fromHsv((n * 47) % 360, 220, 230);
}

class GalleryScrollEndToEnd : public ShownHomeFixture {
protected:
    GalleryScrollEndToEnd()
        : ShownHomeFixture(QStringLiteral("10.201.64.1"), QStringLiteral("10.201.64.2"),
                           QStringLiteral("1280x800x24")) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShownHomeFixture::SetUp());
        if (IsSkipped())
            return;
        QJsonArray items;
        ASSERT_TRUE(QDir().mkpath(m_home->storageFolder()));
        for (int n = 0; n < kScrollImages; ++n) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(manyColour(n));
            ASSERT_TRUE(image.save(m_home->storageFolder() + "/" + manyName(n), "PNG"));
            items.append(storedGalleryItem(QStringLiteral("item-%1").arg(n), manyName(n),
                                           QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)
                                               .addSecs(qint64(kScrollImages - n) * 60)
                                               .toString(Qt::ISODateWithMs)));
        }
        ASSERT_TRUE(m_home->writePreferences({{"version", 3},
                                              {"welcome_completed", true},
                                              {"window_dimensions", kScrollPlace},
                                              {"gallery_items", items}}));
    }

    // Each tile of the grid in view (named like the pictures) shows its picture's colour at
    // its middle, once the pictures had a moment to come.
    ::testing::AssertionResult everyTileShowsItsPicture(const QString& png) {
        Control frame;
        if (auto found =
                m_screen->waitFor({QStringLiteral("frame"), QStringLiteral("Glanceport")}, &frame);
            !found)
            return found;
        QStringList blank;
        for (int round = 0; round < 10; ++round) {
            m_desktop->run("sleep", {"1"});
            auto saved = m_screen->savePng(png, QStringLiteral("Glanceport"));
            if (!saved)
                return saved;
            const QImage shot(buildDir() + "/test-output/" + png + ".png");
            const QStringList lines = m_screen->screen().split('\n');
            blank.clear();
            int tiles = 0;
            for (const QString& line : lines) {
                // [push button] "many-0123.png" {...,showing,...} at X,Y WxH
                const QRegularExpression tile(
                    R"(\[push button\] "many-(\d{4})\.png" \{[^}]*showing[^}]*\} at (-?\d+),(-?\d+) (\d+)x(\d+))");
                const auto match = tile.match(line);
                if (!match.hasMatch())
                    continue;
                const QRect place(match.captured(2).toInt(), match.captured(3).toInt(),
                                  match.captured(4).toInt(), match.captured(5).toInt());
                const QPoint middle = place.center() - frame.rect.topLeft();
                // Only tiles whose middle is inside the grid's part of the window.
                if (middle.y() < 80 || middle.y() >= shot.height() - 20)
                    continue;
                ++tiles;
                const QColor want = manyColour(match.captured(1).toInt());
                const QColor got = shot.pixelColor(middle);
                if (std::abs(got.hue() - want.hue()) > 8 || got.saturation() < 150)
                    blank << match.captured(1) + " " + got.name();
            }
            if (tiles == 0)
                return ::testing::AssertionFailure() << "no tile in view";
            if (blank.isEmpty())
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "blank tiles: " << blank.join(", ").toStdString();
    }
};

TEST_F(GalleryScrollEndToEnd, TheScrollBarDraggedToTheEndAndBackLeavesNoTileEmpty) {
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start shown";
    ASSERT_TRUE(m_screen->press({QStringLiteral("list item"), QStringLiteral("Gallery")},
                                QStringLiteral("Press")));
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("push button"), manyName(0)}));
    Control bar;
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("scroll bar"), QString()}, &bar));
    const int x = bar.rect.center().x();
    // The handle is at the top; the pointer takes it there and goes down the bar in steps.
    QStringList down{"mousemove",
                     QString::number(x),
                     QString::number(bar.rect.top() + 4),
                     "sleep",
                     "0.3",
                     "mousedown",
                     "1"};
    for (int y = bar.rect.top() + 20; y < bar.rect.bottom() + 40; y += 45)
        down << "sleep"
             << "0.02"
             << "mousemove" << QString::number(x) << QString::number(y);
    down << "sleep"
         << "0.3"
         << "mouseup"
         << "1";
    ASSERT_TRUE(xdotool(down));
    EXPECT_TRUE(m_screen->waitFor({QStringLiteral("push button"), manyName(kScrollImages - 1)}));
    EXPECT_TRUE(everyTileShowsItsPicture(QStringLiteral("e2e-gallery-scrolled-to-end")));

    QStringList up{"mousemove",
                   QString::number(x),
                   QString::number(bar.rect.bottom() - 4),
                   "sleep",
                   "0.3",
                   "mousedown",
                   "1"};
    for (int y = bar.rect.bottom() - 20; y > bar.rect.top() - 40; y -= 45)
        up << "sleep"
           << "0.02"
           << "mousemove" << QString::number(x) << QString::number(y);
    up << "sleep"
       << "0.3"
       << "mouseup"
       << "1";
    ASSERT_TRUE(xdotool(up));
    EXPECT_TRUE(m_screen->waitFor({QStringLiteral("push button"), manyName(0)}));
    EXPECT_TRUE(everyTileShowsItsPicture(QStringLiteral("e2e-gallery-scrolled-back")));
}

} // namespace
