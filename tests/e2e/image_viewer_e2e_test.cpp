// A whole instance with a gallery of three images, shown on a desktop of its own and used
// through the accessibility bus alone: a gallery tile opens the viewer, Ctrl+C puts the image
// on the clipboard as another program reads it, Right pages to the next image, Delete moves
// that one to the trash in the stored gallery, and Escape closes the viewer and nothing else,
// leaving the gallery without the trashed image's tile.

#include "support/accessibility_driver.h"
#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

const QString kWidePlace = R"({"x":100.0,"y":40.0,"width":900.0,"height":640.0})";

struct Shot {
    const char* id;
    const char* fileName;
    QRgb colour;
};
// The gallery's stored order, which the "All" filter shows as it is.
const Shot kShots[] = {{"red1", "red.png", qRgb(220, 30, 40)},
                       {"green2", "green.png", qRgb(20, 200, 60)},
                       {"blue3", "blue.png", qRgb(30, 60, 230)}};

ControlQuery tile(const QString& fileName) {
    return {QStringLiteral("push button"), fileName};
}
ControlQuery shownImage(const QString& fileName) {
    return {QString(), "Image: " + fileName};
}

class ImageViewerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(QStringLiteral("10.201.21.1"),
                                                QStringLiteral("10.201.21.2"));
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        m_desktop = std::make_unique<InstanceDesktop>(m_net->a());
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
        m_screen = std::make_unique<AccessibilityDriver>(*m_desktop);
        m_home = std::make_unique<Instance>("viewer", m_net->a(), QStringLiteral("glanceport"),
                                            QStringList{});

        // Solid colours of an odd size: a cut, scaled or swapped copy does not come out equal.
        ASSERT_TRUE(QDir().mkpath(m_home->storageFolder()));
        QJsonArray items;
        int minute = 0;
        for (const Shot& shot : kShots) {
            QImage image(67, 41, QImage::Format_RGB32);
            image.fill(shot.colour);
            ASSERT_TRUE(image.save(m_home->storageFolder() + "/" + shot.fileName, "PNG"));
            const QJsonObject item{
                {"id", shot.id},
                {"fileName", shot.fileName},
                {"timestamp",
                 QStringLiteral("2026-12-01T10:%1:00.000Z").arg(minute++, 2, 10, QLatin1Char('0'))},
                {"fingerprint", QJsonValue::Null},
                {"alias", QJsonValue::Null},
                {"whenDeleted", QJsonValue::Null},
                {"version", 0}};
            items << QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact));
        }
        ASSERT_TRUE(QDir().mkpath(m_home->folder()));
        ASSERT_TRUE(m_home->writePreferences({{"version", 3},
                                              {"welcome_completed", true},
                                              {"window_dimensions", kWidePlace},
                                              {"gallery_items", items}}));
    }

    void TearDown() override {
        if (m_home)
            m_home->stop();
        if (HasFailure() && m_home)
            std::cerr << m_home->log().toStdString();
    }

    // Waits until the control stands still (the viewer grows in as it opens); answers its place.
    ::testing::AssertionResult settled(const ControlQuery& query, QRect* place) {
        Control before, now;
        if (auto found = m_screen->waitFor(query, &before); !found)
            return found;
        for (int reads = 0; reads < 200; ++reads) {
            if (auto found = m_screen->waitFor(query, &now); !found)
                return found;
            if (now.rect == before.rect) {
                *place = now.rect;
                return ::testing::AssertionSuccess();
            }
            before = now;
        }
        return ::testing::AssertionFailure() << query.describe() << " never stood still";
    }
    // Waits until the control stands at `place`: a page slides in over half a second.
    ::testing::AssertionResult standsAt(const ControlQuery& query, const QRect& place) {
        Control now;
        for (int reads = 0; reads < 200; ++reads) {
            if (auto found = m_screen->waitFor(query, &now); !found)
                return found;
            if (now.rect == place)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << query.describe() << " stays at " << now.rect.x() << "," << now.rect.y();
    }

    QJsonObject storedItem(const QString& id) const {
        for (const QJsonObject& item : m_home->galleryItems())
            if (item.value("id").toString() == id)
                return item;
        return {};
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<InstanceDesktop> m_desktop;
    std::unique_ptr<AccessibilityDriver> m_screen;
    std::unique_ptr<Instance> m_home;
};

} // namespace

TEST_F(ImageViewerEndToEnd, ATileOpensTheViewerWhoseKeysCopyPageTrashAndCloseIt) {
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start shown";
    const ControlQuery galleryEntry{QStringLiteral("list item"), QStringLiteral("Gallery")};
    ASSERT_TRUE(m_screen->waitFor(galleryEntry));
    ASSERT_TRUE(m_screen->press(galleryEntry, QStringLiteral("Press")));
    ASSERT_TRUE(m_screen->waitFor(tile("green.png")));

    // The tile opens the viewer at its own image.
    ASSERT_TRUE(m_screen->click(tile("red.png")));
    QRect place;
    ASSERT_TRUE(settled(shownImage("red.png"), &place));
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("push button"), QStringLiteral("Next image")}));
    // The keys go to the viewer, not to a control the pointer rests on.
    ASSERT_TRUE(m_screen->movePointer({1010, 760}));
    EXPECT_TRUE(m_screen->savePng("e2e-viewer-open", "Glanceport"));

    // Another program reads the copy as a PNG with the file's pixels.
    ASSERT_TRUE(m_screen->pressKeys({"ctrl+c"}));
    ASSERT_TRUE(m_screen->waitFor({QString(), QStringLiteral("Copied to clipboard")}));
    QByteArray png;
    ASSERT_EQ(m_desktop->run("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"}, &png),
              0);
    const QImage pasted = QImage::fromData(png, "PNG");
    ASSERT_FALSE(pasted.isNull()) << "the clipboard holds no PNG (" << png.size() << " bytes)";
    const QImage file(m_home->storageFolder() + "/red.png", "PNG");
    EXPECT_EQ(differences(file.convertToFormat(QImage::Format_RGB32),
                          pasted.convertToFormat(QImage::Format_RGB32)),
              "");

    // Right slides the next image into the place of the first.
    ASSERT_TRUE(m_screen->pressKeys({"Right"}));
    EXPECT_TRUE(standsAt(shownImage("green.png"), place));

    // Delete moves the image shown to the trash, and the next one comes in.
    ASSERT_TRUE(m_screen->pressKeys({"Delete"}));
    ASSERT_TRUE(m_screen->waitFor({QString(), QStringLiteral("Moved to Trash")}));
    EXPECT_TRUE(waitUntil([&] { return storedItem("green2").value("whenDeleted").isString(); },
                          20000, {m_home->process()}))
        << "the stored item has no time of deletion";
    EXPECT_TRUE(standsAt(shownImage("blue.png"), place));
    EXPECT_TRUE(storedItem("red1").value("whenDeleted").isNull());
    EXPECT_TRUE(storedItem("blue3").value("whenDeleted").isNull());
    EXPECT_TRUE(m_screen->savePng("e2e-viewer-trashed", "Glanceport"));

    // Escape closes the viewer and leaves the gallery in place.
    ASSERT_TRUE(m_screen->pressKeys({"Escape"}));
    ASSERT_TRUE(m_screen->waitGone(shownImage("blue.png")));
    EXPECT_TRUE(m_screen->savePng("e2e-viewer-closed", "Glanceport"));
    EXPECT_TRUE(m_screen->waitFor(tile("red.png")));
    EXPECT_TRUE(m_screen->waitFor(tile("blue.png")));
    // The trashed image's tile is gone from what a screen reader finds, not only undrawn.
    EXPECT_TRUE(m_screen->waitGone(tile("green.png")));
    EXPECT_TRUE(m_screen->waitFor(galleryEntry)) << "Escape went past the viewer";
    EXPECT_EQ(m_home->process()->state(), QProcess::Running);
}
