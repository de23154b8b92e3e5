#pragma once
// One whole instance, "home", on a desktop of its own inside a network namespace of the
// test's: the namespaces, the desktop (X server, session and accessibility buses), the driver
// that reaches the instance over the accessibility bus, and the instance itself, made but not
// started. A test skips when the namespaces or the desktop cannot be made here.

#include "support/accessibility_driver.h"
#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace gp::test {

// A PNG of 320x240 pixels of one colour at `path`; its folder is made when missing.
bool writeSolidPng(const QString& path, QColor colour);

// One element of the stored "gallery_items" list: an item as the app writes it, from this
// device, not trashed, never edited.
QString storedGalleryItem(const QString& id, const QString& fileName, const QString& timestamp);

class ShownHomeFixture : public ::testing::Test {
protected:
    // The veth pair's two addresses (/24), the home's side first; `screen` as Xvfb's -screen
    // value.
    ShownHomeFixture(QString addressA, QString addressB,
                     QString screen = QStringLiteral("1024x768x24"))
        : m_addressA(std::move(addressA)), m_addressB(std::move(addressB)),
          m_screenSize(std::move(screen)) {}

    // A subclass's SetUp calls this first and returns when it skipped or failed.
    void SetUp() override;
    // The home's log and what its window showed on the accessibility bus, when the test failed.
    void TearDown() override;

    // xdotool on the desktop: the real pointer and keyboard through the X server.
    ::testing::AssertionResult xdotool(const QStringList& arguments);

    // A home past its welcome pages whose window stands at `place` and whose gallery holds
    // three images, newest first: red.png, green.png and blue.png.
    ::testing::AssertionResult writeColourGallery(const QString& place);

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<InstanceDesktop> m_desktop;
    std::unique_ptr<AccessibilityDriver> m_screen;
    std::unique_ptr<Instance> m_home;

private:
    QString m_addressA, m_addressB, m_screenSize;
};

} // namespace gp::test
