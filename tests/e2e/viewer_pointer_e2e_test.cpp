// A whole instance on a desktop of its own, driven through the X server by the real pointer and
// keyboard (xdotool): in the image viewer the keys keep working after a click on a viewer
// button, and Save as writes the viewed image into another folder under a typed name. The
// controls are found by their accessible names and places.

#include "support/accessibility_driver.h"
#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"
#include "support/test_env.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using namespace gp::test;

namespace {

const QString kViewerPlace = R"({"x":0.0,"y":0.0,"width":760.0,"height":600.0})";

bool writeViewerPng(const QString& path, QColor colour) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

QString viewerItemText(const QString& id, const QString& fileName, const QString& timestamp) {
    const QJsonObject item{{"id", id},          {"fileName", fileName}, {"timestamp", timestamp},
                           {"fingerprint", {}}, {"alias", {}},          {"whenDeleted", {}},
                           {"version", 0}};
    return QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact));
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ViewerPointerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>(QStringLiteral("10.201.61.1"),
                                                QStringLiteral("10.201.61.2"));
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        m_desktop = std::make_unique<InstanceDesktop>(m_net->a(), QStringLiteral("1280x800x24"));
        if (!m_desktop->isReady())
            GTEST_SKIP() << m_desktop->error().toStdString();
        m_screen = std::make_unique<AccessibilityDriver>(*m_desktop);
        m_home = std::make_unique<Instance>("home", m_net->a(), QStringLiteral("glanceport"),
                                            QStringList{});
        ASSERT_TRUE(QDir().mkpath(m_home->folder()));
        // Newest first: red, green, blue.
        const QList<std::pair<QString, QColor>> files{{"red.png", QColor(220, 40, 40)},
                                                      {"green.png", QColor(40, 180, 60)},
                                                      {"blue.png", QColor(40, 80, 220)}};
        QJsonArray items;
        int n = 0;
        for (const auto& [name, colour] : files) {
            ASSERT_TRUE(writeViewerPng(m_home->storageFolder() + "/" + name, colour));
            items.append(viewerItemText(QStringLiteral("item-%1").arg(n), name,
                                        QStringLiteral("2024-05-0%1T10:00:00.000Z").arg(5 - n)));
            ++n;
        }
        ASSERT_TRUE(m_home->writePreferences({{"version", 3},
                                              {"welcome_completed", true},
                                              {"window_dimensions", kViewerPlace},
                                              {"gallery_items", items}}));
        ASSERT_TRUE(QDir().mkpath(homeFolder() + "/Pictures"));
    }

    void TearDown() override {
        if (HasFailure() && m_home)
            std::cerr << m_home->log().toStdString() << m_screen->screen().toStdString();
    }

    QString homeFolder() const { return QDir::cleanPath(m_home->folder() + "/../.."); }

    ::testing::AssertionResult xdotool(const QStringList& arguments) {
        if (m_desktop->run("xdotool", arguments) != 0)
            return ::testing::AssertionFailure() << "xdotool " << arguments.join(' ').toStdString();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<InstanceDesktop> m_desktop;
    std::unique_ptr<AccessibilityDriver> m_screen;
    std::unique_ptr<Instance> m_home;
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
    ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                         "1", "sleep", "0.2", "key", "ctrl+a", "type", "--delay", "40",
                         "shot #1.png"}));
    ASSERT_TRUE(m_screen->waitFor({QStringLiteral("text"), QStringLiteral("shot #1.png")}));
    EXPECT_TRUE(m_screen->savePng("e2e-viewer-save-dialog", "Glanceport"));
    ASSERT_TRUE(m_screen->click({QStringLiteral("push button"), QStringLiteral("Save as")}));

    const QString target = homeFolder() + "/Pictures/shot #1.png";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(target); }, 15000, {m_home->process()}))
        << target.toStdString();
    EXPECT_EQ(fileBytes(target), fileBytes(m_home->storageFolder() + "/green.png"));
    EXPECT_TRUE(m_screen->waitFor({QString(), QStringLiteral("Image saved")}));
    EXPECT_EQ(QDir(homeFolder() + "/Pictures").entryList(QDir::Files),
              QStringList{"shot #1.png"});
}

} // namespace
