// Two whole instances of the program, each with a home and a network namespace of its own,
// joined by a veth pair: the requester asks the desktop for a screenshot (curl speaks for the
// requester, with its certificate) and receives the desktop's screen in its gallery, pixel for
// pixel; a desktop that cannot capture tells the requester by a notify instead.

#include "foundation/ids/uuid.h"
#include "support/capture_e2e_fixture.h"
#include "support/x_test_window.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

class CaptureEndToEnd : public CaptureEndToEndFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CaptureEndToEndFixture::SetUp());
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_b->exportIdentity(m_certificateB, m_keyB));
    }

    // curl inside B's namespace, with B's certificate: the body and the status on the last line.
    QString curlFromB(const QStringList& arguments) const {
        const auto result =
            runTool("ip", QStringList{"netns", "exec", m_net->b(), toolPath("curl"), "-k", "-sS",
                                      "--noproxy", "*", "--max-time", "15", "--cert",
                                      m_certificateB, "--key", m_keyB, "-w", "\n%{http_code}"} +
                              arguments);
        return QString::fromUtf8(result.output);
    }

    // Asks A for a screenshot exactly as B would; answers the reply as curl printed it.
    QString requestCapture() const {
        const QJsonObject request{{"pairId", m_idAForB},
                                  {"captureId", newRandomId()},
                                  {"captureMode", 0},
                                  {"monitor", 0},
                                  {"includeCursor", false}};
        return curlFromB(
            {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
             QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)),
             QStringLiteral("https://%1:%2/corvane/remote/capture").arg(kAddressA).arg(kPort)});
    }

    // Both instances up; A reaches the veth and answers B as itself.
    void startBoth(const QString& displayOfA) {
        ASSERT_TRUE(m_a->launch(displayOfA) && m_b->launch({}));
        ASSERT_TRUE(m_a->waitUntilServing()) << "A did not start";
        ASSERT_TRUE(m_b->waitUntilServing()) << "B did not start";
        const QString info =
            curlFromB({QStringLiteral("https://%1:%2/corvane/remote/info?deviceId=%3")
                           .arg(kAddressA)
                           .arg(kPort)
                           .arg(m_fingerprintB)});
        ASSERT_TRUE(info.endsWith("\n200")) << info.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(info.chopped(4).toUtf8()).object().value("fingerprint"),
                  m_fingerprintA);
    }

    QString m_certificateB, m_keyB;
};

TEST_F(CaptureEndToEnd, TheRequesterKeepsTheDesktopsScreenPixelForPixel) {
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

    const QString reply = requestCapture();
    ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();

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
    EXPECT_EQ(items[0].value("alias").toString(), "Desk A");

    const QString path = m_b->storageFolder() + "/" + items[0].value("fileName").toString();
    const QImage received(path, "png");
    ASSERT_FALSE(received.isNull()) << "not a PNG image: " << path.toStdString();
    EXPECT_EQ(differences(pattern, received), "");
}

TEST_F(CaptureEndToEnd, ADesktopThatCannotCaptureTellsTheRequester) {
    // The screenshot tool of A finds no X display at all.
    ASSERT_NO_FATAL_FAILURE(startBoth({}));

    const QString reply = requestCapture();
    ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();

    const QByteArray notified = "[TCP] Received /NOTIFY:-1 from " + kAddressA.toUtf8();
    ASSERT_TRUE(m_b->waitForLine(notified, 30000)) << "B was not told of the failed capture";
    EXPECT_TRUE(m_b->galleryItems().isEmpty());
    EXPECT_TRUE(QDir(m_b->storageFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(m_b->output().contains("/PRE-UPLOAD"));
}

} // namespace
