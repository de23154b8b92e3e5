// A whole requester asks a whole desktop for a screenshot the way the capture tab does: the
// device list view's capture of a device that the requester re-checked. Both run in network
// namespaces of the test's own, joined by a veth pair.

#include "foundation/models/device.h"
#include "foundation/models/json_mapping.h"
#include "peer_link/messages/protocol_version.h"
#include "support/capture_e2e_fixture.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"
#include "support/x_test_window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QSslKey>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

// Runs capture requests from B to A and checks what is left on B's side. The shared fixture
// supplies both instances and the display; the preferences are written before any launch, because
// startBoth comes later, in the test body. A request returns once A has answered it, while the
// screenshot or the failure notice comes separately, so each test waits again before it looks at
// B's gallery, storage folder and remembered display. The last test never launches A and puts a
// silent TLS server with A's identity in its place.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Launching is left to the tests, since each one chooses the display that A gets, and one of them
// needs A not to run.
class CaptureRequestEndToEnd : public CaptureEndToEndFixture {
protected:
    CaptureRequestEndToEnd()
        : CaptureEndToEndFixture(test::testProgram("e2e/capture_requester"), {}) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CaptureEndToEndFixture::SetUp());
        // A skip in the base SetUp only returns from that function and is no fatal failure, so the
        // line above lets it pass. Without this check the code below would use m_b in a fixture
        // that is not fully set up.
        if (IsSkipped())
            return;
        // The request carries the setting: a cursor drawn into the screenshot would spoil
        // the pattern.
        QJsonObject prefs = m_b->preferences();
        prefs.insert("include_cursor", false);
        ASSERT_TRUE(m_b->writePreferences(prefs));
    }

    // The assertions return only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop with it. Only A is given a display.
    void startBoth(const QString& displayOfA) {
        // Both are launched before either is waited for, so their start-ups overlap.
        ASSERT_TRUE(m_a->launch(displayOfA) && m_b->launch({}));
        ASSERT_TRUE(m_a->waitUntilServing()) << "A did not start";
        ASSERT_TRUE(m_b->waitUntilServing()) << "B did not start";
    }

    // The display that B's record of A remembers; undefined when it has none.
    QJsonValue rememberedDisplayOfA() const {
        for (const auto& record : m_b->devices())
            if (record.value("fingerprint").toString() == m_fingerprintA)
                return record.value("monitor");
        // Undefined is also what value() gives for a record without "monitor", so both cases look
        // the same to the caller, and neither equals a display number such as 0.
        return QJsonValue(QJsonValue::Undefined);
    }
};

TEST_F(CaptureRequestEndToEnd, TheRequesterReceivesTheScreenItAskedFor) {
    const QImage pattern = screenPattern(kScreenSize);
    XTestWindowOptions fullScreen;
    // A window manager leaves an override-redirect window alone, so the pattern stays undecorated
    // at (0, 0) and covers the whole screen.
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
            // The list is read afresh on each poll, so after success it is the one that met the
            // condition. An entry alone is not enough: the file it names must be there too,
            // because it is opened below.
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

    // Display 1 and not 0, so that the last check cannot be met by a value that merely defaults to
    // 0.
    ASSERT_TRUE(captureFromA(1)) << "B's capture request did not return";
    const QByteArray notified = "[TCP] Received /NOTIFY:-1 from " + kAddressA.toUtf8();
    // A accepts the request first and reports the failure in a message of its own. Waiting for
    // that message gives the two emptiness checks their meaning: earlier, they would hold just
    // because nothing had arrived yet.
    ASSERT_TRUE(m_b->waitForLine(notified, 30000)) << "B was not told of the failed capture";
    EXPECT_TRUE(m_b->galleryItems().isEmpty());
    EXPECT_TRUE(QDir(m_b->storageFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(rememberedDisplayOfA(), QJsonValue(1));
}

// The same requester, awaiting an accepted capture for a short bound instead of the app's own.
class CaptureAnswerBound : public CaptureRequestEndToEnd {
protected:
    // The same bound is written out as "4 s" in kGaveUp, so the two must change together. If they
    // differ, the test that expects the line fails, and the one that expects its absence passes
    // without proving anything.
    static constexpr int kBoundMs = 4000;
    CaptureAnswerBound() {
        setRequesterArguments({"--answer-bound-ms", QString::number(kBoundMs)});
    }
    static constexpr const char* kGaveUp = "[TCP] No answer to /CAPTURE from Desk A within 4 s";
};

TEST_F(CaptureAnswerBound, AScreenshotThatArrivesInTimeEndsTheWait) {
    ASSERT_NO_FATAL_FAILURE(startBoth(m_x->display()));
    ASSERT_TRUE(captureFromA(0)) << "B's capture request did not return";
    ASSERT_TRUE(waitUntil([&] { return !m_b->galleryItems().isEmpty(); }, 30000,
                          {m_a->process(), m_b->process()}))
        << "B's gallery did not receive the screenshot";
    // Past the bound: nothing more from B about it.
    QTest::qWait(kBoundMs + 1000);
    EXPECT_FALSE(m_b->output().contains(kGaveUp)) << m_b->output().toStdString();
    EXPECT_EQ(m_b->galleryItems().size(), 1);
}

TEST_F(CaptureAnswerBound, ADesktopWhoseScreenshotNeverComesEndsInTheFailedCaptureAtTheBound) {
    // In A's place, a desktop with A's certificate that accepts the capture and then never
    // sends anything.
    QString certificatePath, keyPath;
    // A is only asked for its identity here and is not launched, which leaves its address and port
    // to the server below.
    ASSERT_TRUE(m_a->exportIdentity(certificatePath, keyPath));
    TestIdentity identityOfA;
    identityOfA.certificatePem = readFile(certificatePath);
    identityOfA.privateKeyPem = readFile(keyPath);
    identityOfA.certificate = QSslCertificate(identityOfA.certificatePem, QSsl::Pem);
    identityOfA.privateKey = QSslKey(identityOfA.privateKeyPem, QSsl::Rsa, QSsl::Pem);
    identityOfA.fingerprint = m_fingerprintA;
    TlsTestServer silentDesk(identityOfA);
    {
        InNamespace inA(m_net->a());
        // A socket stays in the network namespace it was created in, so the server goes on
        // listening in A's after this scope ends.
        ASSERT_TRUE(silentDesk.listen(QHostAddress(kAddressA), kPort));
    }
    // The requester re-checks the device before it captures, so the info request needs a full
    // description with A's fingerprint. Any other request, the capture included, gets a plain 200,
    // which B takes as accepted.
    silentDesk.setHandler([&](const TlsTestServer::Request& request) {
        if (request.target.startsWith("/corvane/remote/info")) {
            const RegisterDto own{"Desk A",
                                  QString("Linux"),
                                  DeviceType::linux,
                                  m_fingerprintA,
                                  kPort,
                                  kProtocolVersion,
                                  1};
            return TlsTestServer::Reply{200, QByteArray::fromStdString(toJson(own).dump())};
        }
        return TlsTestServer::Reply{200, R"({"message":"OK"})"};
    });
    ASSERT_TRUE(m_b->launch({}) && m_b->waitUntilServing()) << "B did not start";

    ASSERT_TRUE(captureFromA(0)) << "B's capture request did not return";
    QElapsedTimer sinceAccepted;
    sinceAccepted.start();
    ASSERT_TRUE(m_b->output().contains("[TCP] Capture response from Desk A: 200"));
    ASSERT_TRUE(m_b->waitForLine(kGaveUp, kBoundMs + 20000)) << m_b->output().toStdString();
    // The timer starts only after the request has returned, a little later than B's own wait, so
    // up to 500 ms may be missing: 3500 ms is still accepted, while giving up at once is not.
    EXPECT_GE(sinceAccepted.elapsed(), kBoundMs - 500);
    EXPECT_TRUE(m_b->output().contains("[WARNING] [Capture]"));
    EXPECT_TRUE(m_b->galleryItems().isEmpty());
}

} // namespace
