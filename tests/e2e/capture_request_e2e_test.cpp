// A whole requester asks a whole desktop for a screenshot the way the capture tab does: the
// device list view's capture of a device that the requester re-checked. Both run in network
// namespaces of the test's own, joined by a veth pair.

#include "support/capture_e2e_fixture.h"
#include "support/test_env.h"
#include "support/x_test_window.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

class CaptureRequestEndToEnd : public CaptureEndToEndFixture {
protected:
    CaptureRequestEndToEnd() : CaptureEndToEndFixture(test::testProgram("e2e/capture_requester"), {}) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CaptureEndToEndFixture::SetUp());
        if (IsSkipped())
            return;
        // The request carries the setting: a cursor drawn into the screenshot would spoil
        // the pattern.
        QJsonObject prefs = m_b->preferences();
        prefs.insert("include_cursor", false);
        ASSERT_TRUE(m_b->writePreferences(prefs));
    }

    void startBoth(const QString& displayOfA) {
        ASSERT_TRUE(m_a->launch(displayOfA) && m_b->launch({}));
        ASSERT_TRUE(m_a->waitUntilServing()) << "A did not start";
        ASSERT_TRUE(m_b->waitUntilServing()) << "B did not start";
    }

    // Asks A for a capture of the display through B's device list view; true once B's
    // request has returned.
    bool captureFromA(int display) {
        const QString address = kAddressA;
        m_b->writeLine(QStringLiteral("capture %1 %2 %3 %4")
                           .arg(address)
                           .arg(kPort)
                           .arg(m_fingerprintA)
                           .arg(display)
                           .toUtf8());
        return m_b->waitForLine(
            QStringLiteral("capture ended: %1 %2").arg(address).arg(display).toUtf8(), 30000);
    }

    // The display that B's record of A remembers; undefined when it has none.
    QJsonValue rememberedDisplayOfA() const {
        for (const auto& record : m_b->devices())
            if (record.value("fingerprint").toString() == m_fingerprintA)
                return record.value("monitor");
        return QJsonValue(QJsonValue::Undefined);
    }
};

TEST_F(CaptureRequestEndToEnd, TheRequesterReceivesTheScreenItAskedFor) {
    const QImage pattern = screenPattern(kScreenSize);
    XTestWindowOptions fullScreen;
    fullScreen.overrideRedirect = true;
    std::unique_ptr<XTestWindow> window;
    {
        InNamespace inA(m_net->a());
        window = std::make_unique<XTestWindow>(m_x->display(), QPoint(0, 0), pattern, fullScreen);
    }
    ASSERT_TRUE(window->show()) << "the pattern is not on the display";
    ASSERT_NO_FATAL_FAILURE(startBoth(m_x->display()));

    ASSERT_TRUE(captureFromA(0)) << "B's capture request did not return";
    EXPECT_TRUE(
        m_b->output().contains("[TCP] Sending /CAPTURE:SCREEN to Desk A, " + kAddressA.toUtf8()));
    EXPECT_TRUE(m_b->output().contains("[TCP] Capture response from Desk A: 200"));
    EXPECT_EQ(rememberedDisplayOfA(), QJsonValue(0));

    QList<QJsonObject> items;
    const bool arrived = waitUntil(
        [&] {
            items = m_b->galleryItems();
            return !items.isEmpty() && QFileInfo::exists(m_b->storageFolder() + "/" +
                                                         items[0].value("fileName").toString());
        },
        30000, {m_a->process(), m_b->process()});
    ASSERT_TRUE(arrived) << "B's gallery did not receive the screenshot";
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].value("fingerprint").toString(), m_fingerprintA);
    const QString path = m_b->storageFolder() + "/" + items[0].value("fileName").toString();
    const QImage received(path, "png");
    ASSERT_FALSE(received.isNull()) << "not a PNG image: " << path.toStdString();
    EXPECT_EQ(differences(pattern, received), "");
}

TEST_F(CaptureRequestEndToEnd, AFailedCaptureStillRemembersTheDisplay) {
    // The screenshot tool of A finds no X display at all.
    ASSERT_NO_FATAL_FAILURE(startBoth({}));

    ASSERT_TRUE(captureFromA(1)) << "B's capture request did not return";
    const QByteArray notified = "[TCP] Received /NOTIFY:-1 from " + kAddressA.toUtf8();
    ASSERT_TRUE(m_b->waitForLine(notified, 30000)) << "B was not told of the failed capture";
    EXPECT_TRUE(m_b->galleryItems().isEmpty());
    EXPECT_TRUE(QDir(m_b->storageFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(rememberedDisplayOfA(), QJsonValue(1));
}

} // namespace
