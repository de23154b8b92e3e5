/*
 * Prepares two instances that already know each other, so a capture test can start from a finished
 * pairing. SetUp builds the namespaces and A's X server, runs both instances once to let them make
 * their identities, stops them, and writes into each one's preferences a record of the other. Both
 * are stopped when SetUp returns, so a test launches them itself. A machine that cannot offer
 * namespaces or Xvfb skips the test, while a failure after that fails it.
 */
#include "support/capture_e2e_fixture.h"

#include "foundation/ids/uuid.h"

#include <QJsonArray>

#include <iostream>

namespace gp::test {

void CaptureEndToEndFixture::SetUp() {
    m_net = std::make_unique<NamespacePair>(kAddressA, kAddressB);
    if (!m_net->isReady())
        GTEST_SKIP() << "network namespaces cannot be made here: " << m_net->error().toStdString();
    // A's display lives in A's namespace: the desktop, its screenshot tool and the window
    // with the pattern reach it there, and nothing else does.
    {
        // A child process inherits the network namespace of the thread that starts it, so Xvfb
        // must be started inside this scope. The thread is back in its own namespace at the
        // closing brace.
        InNamespace inA(m_net->a());
        ASSERT_TRUE(inA.entered()) << "cannot enter " << m_net->a().toStdString();
        m_x = std::make_unique<XServer>(QStringList{
            QStringLiteral("%1x%2x24").arg(kScreenSize.width()).arg(kScreenSize.height())});
    }
    if (!m_x->isRunning())
        GTEST_SKIP() << "Xvfb cannot be started here";

    m_a = std::make_unique<Instance>("A (desktop)", m_net->a());
    m_b = std::make_unique<Instance>("B (requester)", m_net->b(), m_requesterProgram,
                                     m_requesterArguments);
    // A first start makes each identity; it is read from what the instance keeps.
    ASSERT_TRUE(m_a->launch({}) && m_b->launch({}));
    ASSERT_TRUE(m_a->waitUntilServing() && m_b->waitUntilServing()) << "an instance did not start";
    // Stopped before their preferences are read and rewritten, so neither instance writes the file
    // in the meantime.
    m_a->stop();
    m_b->stop();
    const QJsonObject prefsA = m_a->preferences(), prefsB = m_b->preferences();
    m_fingerprintA = prefsA.value("fingerprint").toString();
    m_fingerprintB = prefsB.value("fingerprint").toString();
    // A missing preferences file or key reads as an empty string, which the length check catches
    // here.
    ASSERT_EQ(m_fingerprintA.size(), 40);
    ASSERT_EQ(m_fingerprintB.size(), 40);
    ASSERT_NE(m_fingerprintA, m_fingerprintB);

    // Mirrored records: each side keeps the other under an id of its own and presents the
    // other side's id as its pairing id.
    m_idAForB = newRandomId();
    const QString idBForA = newRandomId();
    // A's record of B has the id m_idAForB and the pairing id idBForA; B's record of A has the
    // same two the other way round.
    const FavoriteDevice bAtA =
        pairedRecord(m_idAForB, m_fingerprintB, kAddressB, "Requester B", idBForA);
    const FavoriteDevice aAtB =
        pairedRecord(idBForA, m_fingerprintA, kAddressA, "Desk A", m_idAForB);
    ASSERT_TRUE(writeRecord(*m_a, "Desk A", bAtA));
    ASSERT_TRUE(writeRecord(*m_b, "Requester B", aAtB));
}

void CaptureEndToEndFixture::TearDown() {
    // The pointers are null when SetUp skipped or failed early. Stopping comes before printing, so
    // the log also holds the last output and the exit code.
    if (m_a)
        m_a->stop();
    if (m_b)
        m_b->stop();
    if (HasFailure())
        for (const Instance* instance : {m_a.get(), m_b.get()})
            if (instance)
                std::cout << instance->log().toStdString() << std::endl;
}

FavoriteDevice CaptureEndToEndFixture::pairedRecord(const QString& id, const QString& fingerprint,
                                                    const QString& ip, const QString& alias,
                                                    const QString& pairId) {
    FavoriteDevice device;
    device.id = id;
    device.fingerprint = fingerprint;
    device.ip = ip;
    device.port = kPort;
    device.alias = alias;
    device.deviceType = DeviceType::mac;
    device.deviceModel = QStringLiteral("macOS");
    device.pairId = pairId;
    device.allowCapture = true;
    return device;
}

// Replaces the alias and the whole device list and leaves the other preferences, the identity
// among them, as the instance wrote them. The list is an array of JSON texts, not of objects.
bool CaptureEndToEndFixture::writeRecord(const Instance& instance, const QString& alias,
                                         const FavoriteDevice& other) {
    QJsonObject prefs = instance.preferences();
    prefs.insert("alias", alias);
    prefs.insert("devices", QJsonArray{toJsonText(other)});
    return instance.writePreferences(prefs);
}

void CurlRequesterFixture::SetUp() {
    ASSERT_NO_FATAL_FAILURE(CaptureEndToEndFixture::SetUp());
    // A skip is not a fatal failure, so the assertion above lets it through; without this check
    // the export would use an instance that was never made.
    if (IsSkipped())
        return;
    ASSERT_TRUE(m_b->exportIdentity(m_certificateB, m_keyB));
}

bool CaptureEndToEndFixture::captureFromA(int display) {
    m_b->writeLine(QStringLiteral("capture %1 %2 %3 %4")
                       .arg(kAddressA)
                       .arg(kPort)
                       .arg(m_fingerprintA)
                       .arg(display)
                       .toUtf8());
    return m_b->waitForLine(
        QStringLiteral("capture ended: %1 %2").arg(kAddressA).arg(display).toUtf8(), 30000);
}

} // namespace gp::test
