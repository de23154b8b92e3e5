/*
 * Computes the list of usable local addresses and publishes it as state. A dispatched refresh
 * computes at once; a connectivity change goes through the debounce timer first. Both end in
 * computeNetworkState(), which reads the source, filters and ranks through readLocalAddresses()
 * and also stores the list for the scans.
 */
#include "discovery/network_state/network_state_notifier.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"

namespace gp {

namespace {
const Logger& log() {
    return Logger::get(QStringLiteral("NetworkInfo"));
}

QString listText(const QList<QString>& list) {
    return QLatin1Char('[') + list.join(QLatin1String(", ")) + QLatin1Char(']');
}
} // namespace

QList<QString> readLocalAddresses(NetworkAddressSource& source) {
    std::optional<QString> wifi;
    try {
        wifi = source.wifiAddress();
    } catch (const std::exception& e) {
        // The failure leaves wifi empty and the interfaces are still read, so one broken source
        // does not hide the other.
        log().warning(QStringLiteral("Failed to get wifi IP"), errorText(e));
    }
    // orderAddresses() does not check for private ranges, so a public Wi-Fi address left in here
    // would be ranked first.
    if (wifi && !isPrivateIpv4(*wifi))
        wifi.reset();

    QList<InterfaceAddress> interfaces;
    try {
        interfaces = source.listInterfaceAddresses();
    } catch (const std::exception& e) {
        log().log(LogLevel::info(), QStringLiteral("Failed to get network interfaces"),
                  errorText(e));
    }
    QList<QString> privateAddresses;
    for (const auto& entry : interfaces)
        if (isPrivateIpv4(entry.address))
            privateAddresses << entry.address;
    return orderAddresses(privateAddresses, wifi);
}

// Only the timer is made here; the watcher waits for the first dispatch.
NetworkStateNotifier::NetworkStateNotifier(std::unique_ptr<NetworkAddressSource> source,
                                           ConnectivityWatcherFactory watcherFactory,
                                           TimerFactory timerFactory)
    : m_source(std::move(source)), m_watcherFactory(std::move(watcherFactory)),
      m_debounce(timerFactory()) {}

void NetworkStateNotifier::dispatch(RefreshNetworkStateAction) {
    // Watching starts before the addresses are read, so a change during the reading still triggers
    // another computation.
    watchConnectivity();
    setState(computeNetworkState(state()));
}

void NetworkStateNotifier::watchConnectivity() {
    if (m_watcher)
        return;
    m_watcher = m_watcherFactory();
    QObject::connect(m_watcher.get(), &ConnectivityWatcher::changed, this,
                     [this] { onConnectivityChanged(); });
}

void NetworkStateNotifier::onConnectivityChanged() {
    // A burst of changes gives one computation, kDebounce after the last of them.
    m_debounce->stop();
    // Changes at 0, 300 and 600 ms lead to a single computation at about 1000 ms.
    m_debounce->start(kDebounce, [this] { setState(computeNetworkState(state())); });
}

NetworkState NetworkStateNotifier::computeNetworkState(const NetworkState& old) {
    const QList<QString> local = readLocalAddresses(*m_source);
    m_scanAddresses = local;
    log().info(QStringLiteral("Network state: %1, legacy scan: %2")
                   .arg(listText(local), listText(m_scanAddresses)));
    // The first result goes through even when it is empty, because initialized must turn true.
    if (old.initialized && local == old.localIps)
        return old;
    return NetworkState{local, true};
}

} // namespace gp
