#pragma once
// An avahi-daemon of the test's own in one network namespace of the test's own, on a private
// system bus in the test's folder, seeing only the namespace's veth. The daemon keeps its pid
// file and socket under /run, so it gets a /run of its own in the namespace's mount namespace.
// avahi-publish and avahi-browse given `busAddress()` act as peers on that namespace's side.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace gp::test {

class AvahiDaemon {
public:
    AvahiDaemon(const QString& netns, const QString& interface, const QString& hostName);
    ~AvahiDaemon();
    AvahiDaemon(const AvahiDaemon&) = delete;
    AvahiDaemon& operator=(const AvahiDaemon&) = delete;

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    QByteArray busAddress() const { return m_address; }

    // A tool of avahi-utils on this daemon's bus, started and left running.
    void startTool(QProcess& process, const QString& tool, const QStringList& arguments) const;
    // The resolved records ("=;" lines of `avahi-browse -rp <type>`, names unescaped) once
    // one of them names `name` at an IPv4 address; empty when none did within the bound.
    QStringList browseUntil(const QString& type, const QString& name, int timeoutMs) const;

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_daemon;
    QByteArray m_address;
    QByteArray m_log;
    QString m_error;
    bool m_ready = false;
};

} // namespace gp::test
