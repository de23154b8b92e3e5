/*
 * Builds one app instance on a desktop and network of its own and fills its home with a known
 * gallery. SetUp makes the namespaces, the desktop, the driver and the instance in that order,
 * since the desktop and the instance each take a side of the namespace pair and the driver takes
 * the desktop. A test can then store images and preferences through writeColourGallery, which
 * writes into the folders of the instance SetUp made. TearDown prints what it can reach after a
 * failure.
 */
#include "support/shown_home_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <iostream>
#include <utility>

namespace gp::test {

QString storedGalleryItem(const QString& id, const QString& fileName, const QString& timestamp) {
    // The empty braces make JSON nulls, so these keys are present in the text with no value.
    const QJsonObject item{{"id", id},          {"fileName", fileName}, {"timestamp", timestamp},
                           {"fingerprint", {}}, {"alias", {}},          {"whenDeleted", {}},
                           {"version", 0}};
    return QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact));
}

bool writeSolidPng(const QString& path, QColor colour) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

void ShownHomeFixture::SetUp() {
    m_net = std::make_unique<NamespacePair>(m_addressA, m_addressB);
    // GTEST_SKIP returns from SetUp, so a skip here leaves the desktop, driver and home pointers
    // null.
    if (!m_net->isReady())
        GTEST_SKIP() << "network namespaces cannot be made here: " << m_net->error().toStdString();
    m_desktop = std::make_unique<InstanceDesktop>(m_net->a(), m_screenSize);
    if (!m_desktop->isReady())
        GTEST_SKIP() << m_desktop->error().toStdString();
    m_screen = std::make_unique<AccessibilityDriver>(*m_desktop);
    m_home =
        std::make_unique<Instance>("home", m_net->a(), QStringLiteral("glanceport"), QStringList{});
    ASSERT_TRUE(QDir().mkpath(m_home->folder()));
}

void ShownHomeFixture::TearDown() {
    if (!HasFailure())
        return;
    // The pointer is null when SetUp stopped before making the instance.
    if (m_home)
        std::cerr << m_home->log().toStdString();
    if (m_screen)
        std::cerr << m_screen->screen().toStdString();
}

::testing::AssertionResult ShownHomeFixture::xdotool(const QStringList& arguments) {
    if (m_desktop->run("xdotool", arguments) != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.join(' ').toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShownHomeFixture::writeColourGallery(const QString& place) {
    const QList<std::pair<QString, QColor>> files{{"red.png", QColor(220, 40, 40)},
                                                  {"green.png", QColor(40, 180, 60)},
                                                  {"blue.png", QColor(40, 80, 220)}};
    QJsonArray items;
    int n = 0;
    for (const auto& [name, colour] : files) {
        if (!writeSolidPng(m_home->storageFolder() + "/" + name, colour))
            return ::testing::AssertionFailure() << "could not write " << name.toStdString();
        // The day falls as n grows: red gets 2024-05-05, green 2024-05-04 and blue 2024-05-03,
        // which makes red the newest. The single-digit day holds only while 5 - n stays from 1 to
        // 9.
        items.append(storedGalleryItem(QStringLiteral("item-%1").arg(n), name,
                                       QStringLiteral("2024-05-0%1T10:00:00.000Z").arg(5 - n)));
        ++n;
    }
    if (!m_home->writePreferences({{"version", 3},
                                   {"welcome_completed", true},
                                   {"window_dimensions", place},
                                   {"gallery_items", items}}))
        return ::testing::AssertionFailure() << "could not write the preferences";
    return ::testing::AssertionSuccess();
}

} // namespace gp::test
