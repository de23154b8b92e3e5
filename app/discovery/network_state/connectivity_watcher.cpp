/*
 * Merges two sources of network change into the one changed() signal. QNetworkInformation's
 * signals pass through a comparison with the last known pair of values, while address events from
 * the netlink monitor are forwarded as they come. Either source may be absent without disabling
 * the other.
 */
#include "discovery/network_state/connectivity_watcher.h"

#include "discovery/network_state/netlink_address_monitor.h"
#include "foundation/logging/logger.h"

#include <QNetworkInformation>

namespace gp {

namespace {
class SystemConnectivityWatcher final : public ConnectivityWatcher {
public:
    SystemConnectivityWatcher() {
        const Logger& log = Logger::get(QStringLiteral("NetworkInfo"));
        if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
            auto* info = QNetworkInformation::instance();
            // Stored before the signals are connected, so the first one is compared with real
            // values and not with the defaults.
            m_kinds = kindsOf(info);
            connect(info, &QNetworkInformation::reachabilityChanged, this,
                    &SystemConnectivityWatcher::onKindsMaybeChanged);
            connect(info, &QNetworkInformation::transportMediumChanged, this,
                    &SystemConnectivityWatcher::onKindsMaybeChanged);
            log.fine(QStringLiteral("Connectivity from the %1 backend").arg(info->backendName()));
        }
        m_addresses.open();
        if (m_addresses.isOpen())
            connect(&m_addresses, &NetlinkAddressMonitor::addressesChanged, this,
                    &ConnectivityWatcher::changed);
        else
            log.fine(QStringLiteral("No address events from the kernel"));
    }

private:
    using Kinds =
        std::pair<QNetworkInformation::Reachability, QNetworkInformation::TransportMedium>;

    static Kinds kindsOf(const QNetworkInformation* info) {
        return {info->reachability(), info->transportMedium()};
    }

    void onKindsMaybeChanged() {
        // Both signals end here. If one change raises both and the pair is already new at the
        // first, the second finds it equal and emits nothing.
        const Kinds kinds = kindsOf(QNetworkInformation::instance());
        if (kinds == m_kinds)
            return;
        m_kinds = kinds;
        emit changed();
    }

    Kinds m_kinds{};
    NetlinkAddressMonitor m_addresses;
};
} // namespace

ConnectivityWatcherFactory systemConnectivityWatcherFactory() {
    // Each call of the factory builds a new watcher with its own netlink socket.
    return [] { return std::make_unique<SystemConnectivityWatcher>(); };
}

} // namespace gp
