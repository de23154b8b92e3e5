// A whole instance on a desktop of its own, with another program beside it: gallery tiles are
// dragged out into that program as files (two selected tiles go together), a tile dragged
// onto the instance's own window adds nothing, and a folder dragged in from the other program
// lands in the gallery. The pointer is driven from outside with xdotool; the tiles are found by
// their accessible names and places.

#include "support/shown_home_fixture.h"
#include "support/test_env.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

const QString kPlace = R"({"x":0.0,"y":0.0,"width":760.0,"height":600.0})";
const QStringList kShown{"red.png", "green.png", "blue.png"};

QPoint centre(const QRect& rect) {
    return rect.center();
}

class GalleryDragEndToEnd : public ShownHomeFixture {
protected:
    GalleryDragEndToEnd()
        : ShownHomeFixture(QStringLiteral("10.201.12.1"), QStringLiteral("10.201.12.2"),
                           QStringLiteral("1280x800x24")) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShownHomeFixture::SetUp());
        if (IsSkipped())
            return;
        ASSERT_TRUE(writeColourGallery(kPlace));
        // The folder the other program offers: two images, a hidden one and a text.
        ASSERT_TRUE(writeSolidPng(m_folder.path() + "/offered/yellow.png", QColor(240, 220, 40)));
        ASSERT_TRUE(
            writeSolidPng(m_folder.path() + "/offered/deep/purple.png", QColor(140, 40, 180)));
        ASSERT_TRUE(writeSolidPng(m_folder.path() + "/offered/.hidden.png", Qt::black));
        QFile notes(m_folder.path() + "/offered/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not an image");
    }

    void TearDown() override {
        ShownHomeFixture::TearDown();
        if (HasFailure() && m_helper)
            std::cerr << m_helper->log().toStdString();
    }

    // The other program, to the right of the instance's window; answers its window's place.
    ::testing::AssertionResult startHelper(QRect* place) {
        m_helper =
            std::make_unique<Instance>("helper", m_net->a(), testProgram("e2e/drag_helper"),
                                       QStringList{m_folder.path() + "/offered", "820", "100"});
        if (!m_helper->launch(m_desktop->display()) || !m_helper->waitForLine("READY", 20000))
            return ::testing::AssertionFailure() << "the helper did not start";
        QByteArray shell;
        if (m_desktop->run("xdotool",
                           {"search", "--sync", "--onlyvisible", "--name", "^DragHelper$",
                            "getwindowgeometry", "--shell"},
                           &shell) != 0)
            return ::testing::AssertionFailure() << "the helper's window was not found";
        QHash<QString, int> values;
        for (const QString& line : QString::fromUtf8(shell).split('\n', Qt::SkipEmptyParts))
            values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
        *place = QRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                       values.value("HEIGHT"));
        if (place->width() < 100)
            return ::testing::AssertionFailure() << shell.constData();
        return ::testing::AssertionSuccess();
    }

    // A press, a move past the drag distance in small steps, a few stops on the way and on the
    // target (where the drop target answers the window system), and the release.
    ::testing::AssertionResult drag(QPoint from, QPoint to) {
        QStringList args{"mousemove",
                         QString::number(from.x()),
                         QString::number(from.y()),
                         "sleep",
                         "0.2",
                         "mousedown",
                         "1",
                         "sleep",
                         "0.2"};
        const auto step = [&](QPoint at, const char* pause) {
            args << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep"
                 << pause;
        };
        for (int i = 1; i <= 4; ++i)
            step(from + QPoint(6 * i, 6 * i), "0.05");
        for (int i = 1; i <= 4; ++i)
            step(from + (to - from) * i / 4, "0.15");
        step(to + QPoint(4, 4), "0.4");
        step(to, "0.4");
        args << "mouseup"
             << "1"
             << "sleep"
             << "0.3";
        if (m_desktop->run("xdotool", args) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult longPress(QPoint at) {
        if (m_desktop->run("xdotool", {"mousemove", QString::number(at.x()),
                                       QString::number(at.y()), "sleep", "0.2", "mousedown", "1",
                                       "sleep", "1.3", "mouseup", "1", "sleep", "0.2"}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    QString storedUri(const QString& name) const {
        return QUrl::fromLocalFile(m_home->storageFolder() + "/" + name).toString();
    }

    std::unique_ptr<Instance> m_helper;
    QTemporaryDir m_folder;
};

TEST_F(GalleryDragEndToEnd, TilesGoOutAsFilesAndAFolderComesIn) {
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start shown";
    QRect helper;
    ASSERT_TRUE(startHelper(&helper));
    const QPoint helperDrop(helper.x() + helper.width() / 4, helper.y() + helper.height() / 2);
    const QPoint helperSource(helper.x() + helper.width() * 3 / 4,
                              helper.y() + helper.height() / 2);

    ASSERT_TRUE(m_screen->press({QStringLiteral("list item"), QStringLiteral("Gallery")},
                                QStringLiteral("Press")));
    QHash<QString, QRect> tiles;
    for (const QString& name : kShown) {
        Control tile;
        ASSERT_TRUE(m_screen->waitFor({QStringLiteral("push button"), name}, &tile));
        tiles.insert(name, tile.rect);
    }
    EXPECT_LT(tiles["red.png"].x(), tiles["green.png"].x()) << "newest first, in a row";

    // A long press starts the selection with red, a click adds green; green is dragged and
    // goes first, with red after it.
    ASSERT_TRUE(longPress(centre(tiles["red.png"])));
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("green.png")}));
    ASSERT_TRUE(drag(centre(tiles["green.png"]), helperDrop));
    EXPECT_TRUE(m_helper->waitForLine(("DROPPED " + storedUri("green.png")).toUtf8(), 10000));
    EXPECT_TRUE(m_helper->waitForLine(("DROPPED " + storedUri("red.png")).toUtf8(), 10000));
    const QByteArray dropped = m_helper->output();
    EXPECT_LT(dropped.indexOf(storedUri("green.png").toUtf8()),
              dropped.indexOf(storedUri("red.png").toUtf8()))
        << "the dragged tile's own file goes first";
    EXPECT_FALSE(dropped.contains(storedUri("blue.png").toUtf8())) << dropped.constData();

    // A tile (blue, which joins the selection) dropped on the instance's own window is
    // refused: the import below then makes five items, not more.
    const QRect window = QRect(0, 0, 760, 600);
    ASSERT_TRUE(drag(centre(tiles["blue.png"]), QPoint(window.center().x(), 520)));

    // The other program's folder, dropped on the window, goes into the gallery.
    ASSERT_TRUE(drag(helperSource, QPoint(window.center().x(), 400)));
    EXPECT_TRUE(m_helper->waitForLine("DRAG ENDED 1", 10000)) << "the copy was not taken";
    QList<QJsonObject> items;
    EXPECT_TRUE(waitUntil(
        [&] {
            items = m_home->galleryItems();
            return items.size() >= 5;
        },
        15000, {m_home->process()}));
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]["fileName"].toString(), "purple.png");
    EXPECT_EQ(items[1]["fileName"].toString(), "yellow.png");
    EXPECT_EQ(items[2]["fileName"].toString(), "red.png");
    EXPECT_TRUE(QFile::exists(m_home->storageFolder() + "/yellow.png"));
    EXPECT_TRUE(QFile::exists(m_home->storageFolder() + "/purple.png"));
    EXPECT_TRUE(QFile::exists(m_folder.path() + "/offered/yellow.png")) << "copied, not moved";
    EXPECT_TRUE(m_screen->waitFor({QString(), QStringLiteral("2 images added to Gallery")}));
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("push button"), QStringLiteral("yellow.png")}));
    EXPECT_TRUE(m_screen->savePng("e2e-gallery-after-drop", "Glanceport"));
}

} // namespace
