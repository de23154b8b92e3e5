// Two whole instances, paired, in network namespaces of their own: after one of them moves its
// server to another port, the other learns the new port without anyone's help, the desktop's
// session for a capture asked from the moved side still reaches it there, also after the
// desktop restarts, and when the moved side quits the other hears it leave. (curl speaks for
// the requester, with its certificate, as in the other capture tests, so the requester itself
// asked for nothing and refuses the session; in the last test a whole requester moves its port
// through its settings while it runs, asks for the capture as the capture tab does, and keeps
// the screenshot.)

#include "foundation/ids/uuid.h"
#include "support/capture_e2e_fixture.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

constexpr int kMovedPort = 41300;

QByteArray serverStartedOn(int port) {
    return QStringLiteral("[Server] Server started. (Port: %1, HTTPS only)").arg(port).toUtf8();
}

class PortChangeEndToEnd : public CurlRequesterFixture {
protected:
    // Moves an instance's server to `port`, as its settings would, and starts it again.
    static void moveTo(Instance& instance, int port) {
        QJsonObject prefs = instance.preferences();
        prefs.insert("port", port);
        ASSERT_TRUE(instance.writePreferences(prefs));
    }

    static std::optional<int> storedPortOf(const Instance& instance, const QString& fingerprint) {
        for (const QJsonObject& record : instance.devices())
            if (record.value("fingerprint").toString() == fingerprint)
                return record.value("port").toInt();
        return std::nullopt;
    }

    // Asks A (at `portOfA`) for a screenshot exactly as B would; the reply as curl printed it.
    QString requestCapture(int portOfA) const {
        const QJsonObject request{{"pairId", m_idAForB},
                                  {"captureId", newRandomId()},
                                  {"captureMode", 0},
                                  {"monitor", 0},
                                  {"includeCursor", false}};
        const auto result = runTool(
            "ip",
            QStringList{"netns",
                        "exec",
                        m_net->b(),
                        toolPath("curl"),
                        "-k",
                        "-sS",
                        "--noproxy",
                        "*",
                        "--max-time",
                        "15",
                        "--cert",
                        m_certificateB,
                        "--key",
                        m_keyB,
                        "-w",
                        "\n%{http_code}",
                        "-X",
                        "POST",
                        "-H",
                        "Content-Type: application/json",
                        "--data-binary",
                        QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)),
                        QStringLiteral("https://%1:%2/corvane/remote/capture")
                            .arg(kAddressA)
                            .arg(portOfA)});
        return QString::fromUtf8(result.output);
    }

    // Whether A's send session for curl's request reached B, `count` times in all: B heard its
    // pre-upload (and refused it, since B itself asked for nothing: curl spoke for it).
    bool sessionsOfAReachedB(qsizetype count) {
        const QByteArray heard = "[TCP] Received /PRE-UPLOAD from " + kAddressA.toUtf8();
        return waitUntil(
            [&] {
                return m_b->log().count(heard) == count &&
                       m_a->log().count("[403] No capture requested") == count;
            },
            20000, {m_a->process(), m_b->process()});
    }
};

} // namespace

TEST_F(PortChangeEndToEnd, TheRequesterMovesItsPortAndTheDesktopsSessionsStillReachIt) {
    ASSERT_NO_FATAL_FAILURE(moveTo(*m_b, kMovedPort));
    ASSERT_TRUE(m_a->launch(m_x->display()) && m_a->waitUntilServing()) << "A did not start";
    ASSERT_TRUE(m_b->launch({}) && m_b->waitForLine(serverStartedOn(kMovedPort), 30000))
        << "B did not start on its new port";

    // B tells A where it is now; A keeps it in its record of B.
    ASSERT_TRUE(waitUntil([&] { return storedPortOf(*m_a, m_fingerprintB) == kMovedPort; }, 20000,
                          {m_a->process(), m_b->process()}))
        << "A's record of B kept port " << storedPortOf(*m_a, m_fingerprintB).value_or(-1);
    // A lists B where B said it is now.
    ASSERT_TRUE(m_a->waitForLine("[TCP] Received /INFO from " + kAddressB.toUtf8() + ":" +
                                     QByteArray::number(kMovedPort),
                                 20000));
    QString reply = requestCapture(kPort);
    ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();
    ASSERT_TRUE(sessionsOfAReachedB(1)) << "A's session did not reach B on its new port";

    // B quits: A, listening on its own group port, hears it leave and drops it.
    m_b->stop();
    EXPECT_TRUE(m_a->waitForLine("[UDP] Exit announcement from " + kAddressB.toUtf8(), 5000))
        << "A did not hear B leave";

    // Both start again, A last: what A learnt stays.
    ASSERT_TRUE(m_b->launch({}) && m_b->waitForLine(serverStartedOn(kMovedPort), 30000));
    m_a->stop();
    ASSERT_TRUE(m_a->launch(m_x->display()) && m_a->waitUntilServing()) << "A did not restart";
    EXPECT_EQ(storedPortOf(*m_a, m_fingerprintB), kMovedPort);
    reply = requestCapture(kPort);
    ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();
    ASSERT_TRUE(sessionsOfAReachedB(2)) << "after A's restart A's session did not reach B";
}

TEST_F(PortChangeEndToEnd, ADesktopThatWasOffWhenTheRequesterMovedLearnsItWhenItComesBack) {
    ASSERT_NO_FATAL_FAILURE(moveTo(*m_b, kMovedPort));
    ASSERT_TRUE(m_b->launch({}) && m_b->waitForLine(serverStartedOn(kMovedPort), 30000))
        << "B did not start on its new port";
    // A is not running: B's word does not reach it.
    ASSERT_TRUE(m_b->waitForLine("[TCP] Telling ", 10000));
    QTest::qWait(500);
    ASSERT_TRUE(m_a->launch(m_x->display()) && m_a->waitUntilServing()) << "A did not start";
    EXPECT_EQ(storedPortOf(*m_a, m_fingerprintB), kPort);

    // B tells it again a little later, with no one's help; A keeps the new port.
    ASSERT_TRUE(waitUntil([&] { return storedPortOf(*m_a, m_fingerprintB) == kMovedPort; }, 30000,
                          {m_a->process(), m_b->process()}))
        << "A's record of B kept port " << storedPortOf(*m_a, m_fingerprintB).value_or(-1);
    const QString reply = requestCapture(kPort);
    ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();
    ASSERT_TRUE(sessionsOfAReachedB(1)) << "A's session did not reach B on its new port";

    // B quits: its exit reaches A's group, the old one, as well as its own.
    m_b->stop();
    EXPECT_TRUE(m_a->waitForLine("[UDP] Exit announcement from " + kAddressB.toUtf8(), 5000))
        << "A did not hear B leave";
    EXPECT_TRUE(m_b->log().contains("[UDP] Exit announcement to 224.0.0.192:41300"));
    EXPECT_TRUE(m_b->log().contains("[UDP] Exit announcement to 224.0.0.192:41283"));
}

TEST_F(PortChangeEndToEnd, TheDesktopMovesItsPortAndTheRequesterFollows) {
    ASSERT_NO_FATAL_FAILURE(moveTo(*m_a, kMovedPort));
    ASSERT_TRUE(m_b->launch({}) && m_b->waitUntilServing()) << "B did not start";
    ASSERT_TRUE(m_a->launch(m_x->display()) && m_a->waitForLine(serverStartedOn(kMovedPort), 30000))
        << "A did not start on its new port";

    ASSERT_TRUE(waitUntil([&] { return storedPortOf(*m_b, m_fingerprintA) == kMovedPort; }, 20000,
                          {m_a->process(), m_b->process()}))
        << "B's record of A kept port " << storedPortOf(*m_b, m_fingerprintA).value_or(-1);
    const QString reply = requestCapture(kMovedPort);
    ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();
    ASSERT_TRUE(sessionsOfAReachedB(1)) << "A's session did not reach B";

    // A quits: its exit goes to its own group and to B's.
    m_a->stop();
    EXPECT_TRUE(m_a->log().contains("[UDP] Exit announcement to 224.0.0.192:41300"));
    EXPECT_TRUE(m_a->log().contains("[UDP] Exit announcement to 224.0.0.192:41283"));
}

namespace {

class PortChangeWhileRunning : public CaptureEndToEndFixture {
protected:
    PortChangeWhileRunning()
        : CaptureEndToEndFixture(test::testProgram("e2e/capture_requester"), {}) {}
};

} // namespace

TEST_F(PortChangeWhileRunning, ARequesterThatMovesItsPortInItsSettingsStillGetsItsCapture) {
    ASSERT_TRUE(m_a->launch(m_x->display()) && m_b->launch({}));
    ASSERT_TRUE(m_a->waitUntilServing() && m_b->waitUntilServing()) << "an instance did not start";

    m_b->writeLine(QByteArray("port ") + QByteArray::number(kMovedPort));
    ASSERT_TRUE(m_b->waitForLine("port set: " + QByteArray::number(kMovedPort), 30000));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QJsonObject& record : m_a->devices())
                if (record.value("fingerprint").toString() == m_fingerprintB)
                    return record.value("port").toInt() == kMovedPort;
            return false;
        },
        20000, {m_a->process(), m_b->process()}))
        << "A's record of B did not follow B's port";

    ASSERT_TRUE(captureFromA()) << "B's capture request did not return";
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<QJsonObject> items = m_b->galleryItems();
            return items.size() == 1 && QFileInfo::exists(m_b->storageFolder() + "/" +
                                                          items[0].value("fileName").toString());
        },
        5000, {m_a->process(), m_b->process()}))
        << "the screenshot did not reach B on its new port within 5 s";
}
