// A whole instance on a desktop of its own, driven through the X server by the real pointer and
// keyboard (xdotool): in the image viewer the keys keep working after a click on a viewer
// button, and Save as writes the viewed image into another folder under a typed name. The
// controls are found by their accessible names and places.

#include "support/shown_home_fixture.h"
#include "support/test_env.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

const QString kViewerPlace = R"({"x":0.0,"y":0.0,"width":760.0,"height":600.0})";

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ViewerPointerEndToEnd : public ShownHomeFixture {
protected:
    ViewerPointerEndToEnd()
        : ShownHomeFixture(QStringLiteral("10.201.61.1"), QStringLiteral("10.201.61.2"),
                           QStringLiteral("1280x800x24")) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ShownHomeFixture::SetUp());
        if (IsSkipped())
            return;
        ASSERT_TRUE(writeColourGallery(kViewerPlace));
        ASSERT_TRUE(QDir().mkpath(homeFolder() + "/Pictures"));
    }

    QString homeFolder() const { return QDir::cleanPath(m_home->folder() + "/../.."); }
};

TEST_F(ViewerPointerEndToEnd, KeysWorkAfterAClickAndSaveAsWritesTheTypedName) {
    ASSERT_TRUE(m_home->startShown(*m_desktop)) << "the instance did not start shown";
    ASSERT_TRUE(m_screen->press({QStringLiteral("list item"), QStringLiteral("Gallery")},
                                QStringLiteral("Press")));
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("push button"), QStringLiteral("red.png")}));
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("red.png")}));
    ASSERT_TRUE(m_screen->waitFor({QString(), QStringLiteral("Image: red.png")}));

    // A click on the viewer's own button leaves the focus there; the arrow key still pages.
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("Next image")}));
    ASSERT_TRUE(m_screen->waitFor({QString(), QStringLiteral("Image: green.png")}));
    ASSERT_TRUE(xdotool({"sleep", "0.7", "key", "Left"}));
    ASSERT_TRUE(m_screen->waitFor({QString(), QStringLiteral("Image: red.png")}));
    ASSERT_TRUE(m_screen->waitGone({QString(), QStringLiteral("Image: green.png")}, 5000));

    // Ctrl+S after the click opens the save dialog on the image shown.
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("Next image")}));
    ASSERT_TRUE(m_screen->waitFor({QString(), QStringLiteral("Image: green.png")}));
    ASSERT_TRUE(xdotool({"sleep", "0.7", "key", "ctrl+s"}));
    Control field;
    // The name field (the gallery's tile of the same name is a button).
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("text"), QStringLiteral("green.png")}, &field));
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("Pictures")}));
    ASSERT_TRUE(m_screen->waitFor({QString(), homeFolder() + "/Pictures"}));
    // The typed name, with a "#" that a URL would cut off.
    const QPoint at = field.rect.center();
    ASSERT_TRUE(
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1",
                 "sleep", "0.2", "key", "ctrl+a", "type", "--delay", "40", "shot #1.png"}));
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("text"), QStringLiteral("shot #1.png")}));
    EXPECT_TRUE(m_screen->savePng("e2e-viewer-save-dialog", "Glanceport"));
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("Save as")}));

    const QString target = homeFolder() + "/Pictures/shot #1.png";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(target); }, 15000, {m_home->process()}))
        << target.toStdString();
    EXPECT_EQ(fileBytes(target), fileBytes(m_home->storageFolder() + "/green.png"));
    EXPECT_TRUE(m_screen->waitFor({QString(), QStringLiteral("Image saved")}));
    EXPECT_EQ(QDir(homeFolder() + "/Pictures").entryList(QDir::Files), QStringList{"shot #1.png"});
}

} // namespace
