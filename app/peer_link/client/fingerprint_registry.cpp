/*
 * Decides whether a peer's certificate is accepted, from two tables keyed by endpointKey:
 * fingerprints expected for a limited time and the one last presented. expectFingerprint adds an
 * expectation, and acceptCertificate records what was presented and compares it with those not yet
 * lapsed. Fingerprints are lower-cased on both paths, so the comparison ignores case.
 */
#include "peer_link/client/fingerprint_registry.h"

#include <QCryptographicHash>

#include <algorithm>

namespace gp {

QString endpointKey(const QString& host, int port) {
    return host.toLower() + QLatin1Char(':') + QString::number(port);
}

QString certificateSha1(const QSslCertificate& certificate) {
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha1).toHex());
}

FingerprintRegistry::FingerprintRegistry(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock)) {}

// An expectation still counts at the exact moment of its lapse time; currentExpectations applies
// the same test.
void FingerprintRegistry::dropLapsed(Expectations& expectations, Clock::TimePoint now) {
    for (auto it = expectations.begin(); it != expectations.end();) {
        if (it.value() < now)
            it = expectations.erase(it);
        else
            ++it;
    }
}

void FingerprintRegistry::expectFingerprint(const QString& fingerprint, const QString& host,
                                            int port) {
    const auto now = m_clock->now();
    // Sweeps every endpoint, so that expectations for peers that never connect do not pile up.
    for (auto it = m_expected.begin(); it != m_expected.end();) {
        dropLapsed(it.value(), now);
        if (it.value().isEmpty())
            it = m_expected.erase(it);
        else
            ++it;
    }
    // An endpoint can have several expected fingerprints, each with its own lapse time; one
    // repeated after 50 s lapses at 170 s instead of 120 s.
    m_expected[endpointKey(host, port)][fingerprint.toLower()] = now + kExpectationLifetime;
}

std::optional<QString> FingerprintRegistry::observedFingerprint(const QString& host,
                                                                int port) const {
    const auto it = m_observed.constFind(endpointKey(host, port));
    if (it == m_observed.cend())
        return std::nullopt;
    return it.value();
}

bool FingerprintRegistry::acceptCertificate(const QString& fingerprint, const QString& host,
                                            int port) {
    const QString key = endpointKey(host, port);
    const QString observed = fingerprint.toLower();
    // At 256 entries the whole table is emptied, even if this endpoint is already in it, so it
    // stays bounded without tracking age.
    if (m_observed.size() >= kMaxObserved)
        m_observed.clear();
    // Recorded before the decision, so observedFingerprint also returns fingerprints that were
    // refused.
    m_observed.insert(key, observed);

    const auto it = m_expected.find(key);
    if (it == m_expected.end())
        return true;
    dropLapsed(it.value(), m_clock->now());
    if (it.value().isEmpty()) {
        m_expected.erase(it);
        return true;
    }
    return it.value().contains(observed);
}

QStringList FingerprintRegistry::currentExpectations(const QString& host, int port) const {
    QStringList out;
    const auto it = m_expected.constFind(endpointKey(host, port));
    if (it == m_expected.cend())
        return out;
    const auto now = m_clock->now();
    for (auto e = it.value().cbegin(); e != it.value().cend(); ++e) {
        if (!(e.value() < now))
            out << e.key();
    }
    // QHash has no fixed order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

bool FingerprintRegistry::hasExpectationEntry(const QString& host, int port) const {
    return m_expected.contains(endpointKey(host, port));
}

} // namespace gp
