#pragma once
// The certificate fingerprints of the paired devices, as the connection thread sees them: the
// server keeps places for their connections that nothing else can take. Written on the
// handlers' thread whenever the paired list changes, read on the connection thread.

#include <QMutex>
#include <QSet>
#include <QString>

namespace gp {

class PairedClients {
public:
    void set(QSet<QString> fingerprints) {
        const QMutexLocker lock(&m_mutex);
        m_fingerprints = std::move(fingerprints);
    }
    bool contains(const QString& fingerprint) const {
        const QMutexLocker lock(&m_mutex);
        return m_fingerprints.contains(fingerprint.toLower());
    }

private:
    mutable QMutex m_mutex;
    QSet<QString> m_fingerprints; // lower case
};

} // namespace gp
