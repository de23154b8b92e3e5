/*
 * Listens on a netlink route socket and turns the kernel's address messages into a plain
 * "something changed" signal. open() binds the socket and hands it to a QSocketNotifier, which
 * calls readPending() when data waits. No address is taken from the messages, so listeners must
 * read the current addresses themselves.
 */
#include "discovery/network_state/netlink_address_monitor.h"

#include <QSocketNotifier>

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gp {

namespace {
// Datagrams read per wake-up, so a flood of events cannot hold the event loop.
constexpr int kMaxDatagramsPerWake = 64;
} // namespace

NetlinkAddressMonitor::NetlinkAddressMonitor(QObject* parent) : QObject(parent) {}

NetlinkAddressMonitor::~NetlinkAddressMonitor() {
    close();
}

bool NetlinkAddressMonitor::open() {
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Only the IPv4 address group is joined, so link and IPv6 address changes cause no wake-up.
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this,
            &NetlinkAddressMonitor::readPending);
    return true;
}

void NetlinkAddressMonitor::close() {
    // The notifier goes first, so it never watches a descriptor number that is closed or already
    // reused.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void NetlinkAddressMonitor::readPending() {
    bool changed = false;
    // Message headers are read in place, hence the alignment.
    alignas(nlmsghdr) char buffer[8192];
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
        sockaddr_nl sender{};
        iovec io{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const ssize_t length = ::recvmsg(m_fd, &message, MSG_DONTWAIT);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            // The kernel dropped events for us: addresses may have changed unseen.
            if (errno == ENOBUFS)
                changed = true;
            // EAGAIN also ends here: the queue is empty, the usual way out of the loop.
            break;
        }
        // Only the kernel speaks for the address table.
        if (sender.nl_pid != 0)
            continue;
        // The datagram did not fit the buffer, so the lost part may have held an address message;
        // it counts as a change.
        if (message.msg_flags & MSG_TRUNC) {
            changed = true;
            continue;
        }
        int remaining = static_cast<int>(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_DELADDR)
                changed = true;
        }
    }
    // At most one signal per wake-up, however many messages were read. Datagrams beyond the limit
    // stay queued and wake the notifier again.
    if (changed)
        emit addressesChanged();
}

} // namespace gp
