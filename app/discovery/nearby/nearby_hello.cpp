// The hello exchange that verifies a peer endpoint before it is listed; shared by the UDP
// listener and the mDNS browse.

#include "discovery/nearby/nearby_devices_notifier.h"
#include "foundation/logging/logger.h"
#include "foundation/logging/peer_field.h"

#include <QPointer>

namespace gp {

// Checks a device taken from the list, not one that has just answered. Without a device or an
// expectation it passes its input through; otherwise letter case is ignored, so AB12 matches ab12.
// A mismatch yields none and leaves the list as it is.
std::optional<Device>
NearbyDevicesNotifier::checkCachedFingerprint(const std::optional<Device>& device,
                                              const std::optional<QString>& expected) {
    if (!device || !expected)
        return device;
    if (device->fingerprint.compare(*expected, Qt::CaseInsensitive) == 0)
        return device;
    log(QStringLiteral("[TCP] Ignored cached device fingerprint mismatch from %1: expected %2, "
                       "got %3")
            .arg(device->ip, loggedPeerField(*expected), device->fingerprint));
    return std::nullopt;
}

// Takes one of three routes: join the exchange running for this endpoint, reuse a recent listed
// answer, or start an exchange that later callers can join.
QCoro::Task<std::optional<Device>>
NearbyDevicesNotifier::helloEndpoint(QString ip, int port,
                                     std::optional<QString> expectedFingerprint) {
    if (!isDiscoverable())
        co_return std::nullopt;
    const QString key = ip + QLatin1Char(':') + QString::number(port);
    const QPointer<NearbyDevicesNotifier> self(this);
    if (const auto it = m_helloInFlight.constFind(key); it != m_helloInFlight.cend()) {
        // Copied out of the hash, because the entry is erased when the exchange ends, while this
        // caller still waits on it.
        const SharedCompletion<std::optional<Device>> running = it.value();
        try {
            co_await running.wait();
        } catch (...) {
            // Its caller sees the failure; this one answers from the list.
        }
        if (!self)
            co_return std::nullopt;
        // Answers from the list and not from the exchange's result, since the first caller may
        // have expected another fingerprint; this caller's own expectation is tested here.
        co_return checkCachedFingerprint(deviceAt(ip), expectedFingerprint);
    }
    const auto now = clock().now();
    const std::optional<Device> listed = deviceAt(ip);
    // Reuse needs a listed device on the same port and a hello started less than 5 s ago: 4.9 s
    // reuses, 5 s asks again. An exchange that listed nobody is therefore never reused.
    if (const auto last = m_lastHelloTime.constFind(key); listed && listed->port == port &&
                                                          last != m_lastHelloTime.cend() &&
                                                          now - last.value() < kHelloReuse)
        co_return checkCachedFingerprint(listed, expectedFingerprint);

    SharedCompletion<std::optional<Device>> exchange;
    // Entered before the first co_await, so a call arriving meanwhile finds the exchange and joins
    // it.
    m_helloInFlight.insert(key, exchange);
    m_lastHelloTime.insert(key, now);
    std::optional<Device> answer;
    std::exception_ptr failure;
    try {
        answer = co_await sendHello(ip, port, expectedFingerprint);
    } catch (...) {
        failure = std::current_exception();
    }
    // Erased before the waiters are released, so one that asks again does not join a finished
    // exchange. The comparison spares a newer exchange stored under the same key.
    if (self) {
        if (const auto it = self->m_helloInFlight.find(key);
            it != self->m_helloInFlight.end() && it.value() == exchange)
            self->m_helloInFlight.erase(it);
    }
    if (failure) {
        exchange.fail(failure);
        std::rethrow_exception(failure);
    }
    exchange.complete(answer);
    co_return answer;
}

QCoro::Task<std::optional<Device>>
NearbyDevicesNotifier::sendHello(QString ip, int port, std::optional<QString> expectedFingerprint) {
    if (!isDiscoverable() || !m_deps.hello)
        co_return std::nullopt;
    Logger::get(QStringLiteral("NearbyDevices"))
        .fine(QStringLiteral("Sending /HELLO to %1").arg(ip));
    // A copy of its own keeps the sender alive through the wait even if the notifier is destroyed.
    auto hello = m_deps.hello;
    const QPointer<NearbyDevicesNotifier> self(this);
    std::optional<Device> device =
        co_await hello->postHello(std::move(expectedFingerprint), ip, port);
    // A device that answered is still returned when discovery went off or the notifier is gone; it
    // is just not listed or stored.
    if (!device || !self || !self->isDiscoverable())
        co_return device;
    self->registerNearbyDevice(*device);
    if (auto favorites = self->m_deps.favorites)
        co_await favorites->updateFavoriteAddress(device->fingerprint, device->alias, device->ip,
                                                  device->port);
    co_return device;
}

} // namespace gp
