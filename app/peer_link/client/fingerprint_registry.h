#pragma once
// The certificate fingerprints that peers are expected to present (pinning) and the ones they
// last presented; decides whether a peer's self-signed certificate is accepted.

#include "foundation/providers/provider_container.h"
#include "foundation/timing/clock.h"

#include <QHash>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace gp {

// "<host in lower case>:<port>".
QString endpointKey(const QString& host, int port);
// Lower-case hexadecimal SHA-1 of the certificate's DER form; empty for a null certificate.
QString certificateSha1(const QSslCertificate& certificate);

class FingerprintRegistry {
public:
    static constexpr std::chrono::seconds kExpectationLifetime{120};
    static constexpr int kMaxObserved = 256;

    explicit FingerprintRegistry(std::shared_ptr<const Clock> clock = systemClock());

    // host:port must present this fingerprint for the next 120 s (renewed when repeated).
    void expectFingerprint(const QString& fingerprint, const QString& host, int port);
    std::optional<QString> observedFingerprint(const QString& host, int port) const;

    // The decision on a certificate that host:port presented: records it as observed, then
    // accepts it when nothing unexpired is expected of that endpoint, or when it is expected.
    bool acceptCertificate(const QString& fingerprint, const QString& host, int port);

    // The unexpired expectations of an endpoint, sorted; changes nothing.
    QStringList currentExpectations(const QString& host, int port) const;
    // Whether the endpoint has an entry at all (lapsed ones included until pruned).
    bool hasExpectationEntry(const QString& host, int port) const;
    int observedCount() const { return static_cast<int>(m_observed.size()); }

private:
    using Expectations = QHash<QString, Clock::TimePoint>; // fingerprint -> lapse time
    static void dropLapsed(Expectations& expectations, Clock::TimePoint now);

    std::shared_ptr<const Clock> m_clock;
    QHash<QString, QString> m_observed;
    QHash<QString, Expectations> m_expected;
};

// One registry for the process.
struct FingerprintRegistryProvider {
    using Value = FingerprintRegistry;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<FingerprintRegistry>();
    }
};

} // namespace gp
