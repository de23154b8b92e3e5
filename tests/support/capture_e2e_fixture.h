#pragma once
// Two whole instances for capture tests, each with a home and a network namespace of its own,
// joined by a veth pair: A, the desktop, has an X display of its own in its namespace; B is
// the requester. Each keeps a paired record of the other, as a pairing would have left them.

#include "foundation/models/device.h"
#include "support/e2e_instances.h"
#include "support/x_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace gp::test {

class CaptureEndToEndFixture : public ::testing::Test {
protected:
    static constexpr int kPort = 41283;
    static inline const QString kAddressA = QStringLiteral("10.201.7.1");
    static inline const QString kAddressB = QStringLiteral("10.201.7.2");
    // Odd on purpose: a capture that rounds, pads or swaps the sides does not come out equal.
    static inline const QSize kScreenSize{641, 479};

    // B runs `requesterProgram` of the build tree with these arguments.
    explicit CaptureEndToEndFixture(QString requesterProgram = QStringLiteral("glanceport"),
                                    QStringList requesterArguments = {QStringLiteral("-startup")})
        : m_requesterProgram(std::move(requesterProgram)),
          m_requesterArguments(std::move(requesterArguments)) {}

    void SetUp() override;
    void TearDown() override;
    // In place of the constructor's, for a fixture derived from one that chose its program.
    void setRequesterArguments(QStringList arguments) {
        m_requesterArguments = std::move(arguments);
    }

    // B, when it runs the capture requester program, asks A for a capture of `display` as its
    // capture tab does; true once B's request has returned.
    bool captureFromA(int display = 0);

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<Instance> m_a, m_b;
    QString m_fingerprintA, m_fingerprintB, m_idAForB;

private:
    static FavoriteDevice pairedRecord(const QString& id, const QString& fingerprint,
                                       const QString& ip, const QString& alias,
                                       const QString& pairId);
    static bool writeRecord(const Instance& instance, const QString& alias,
                            const FavoriteDevice& other);

    QString m_requesterProgram;
    QStringList m_requesterArguments;
};

// The same two instances where curl speaks for B: B's certificate and key, as files that curl
// presents, are exported once the fixture is set up.
class CurlRequesterFixture : public CaptureEndToEndFixture {
protected:
    using CaptureEndToEndFixture::CaptureEndToEndFixture;
    void SetUp() override;

    QString m_certificateB, m_keyB;
};

} // namespace gp::test
