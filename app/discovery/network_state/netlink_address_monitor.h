#pragma once
// The kernel's IPv4 address events (added or removed addresses), read from a netlink socket.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace gp {

class NetlinkAddressMonitor : public QObject {
    Q_OBJECT
public:
    explicit NetlinkAddressMonitor(QObject* parent = nullptr);
    ~NetlinkAddressMonitor() override;

    // Opens the socket in the calling thread's network namespace. False when the kernel
    // refuses; then no events come.
    bool open();
    bool isOpen() const { return m_fd >= 0; }

signals:
    // One or more IPv4 addresses were added or removed (or events were lost).
    void addressesChanged();

private:
    void readPending();
    void close();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace gp
