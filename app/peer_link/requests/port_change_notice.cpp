/*
 * Sends a request announcing this server's port to each paired device and repeats it until no
 * record is left untold. tellPort starts over for a new port, tellEach starts one detached request
 * per record, and whichever finishes last in a round calls scheduleRetry, which leads back to
 * tellEach after a growing wait. The detached coroutines share the untold ids, the round counter
 * and the generation without a lock, so their steps must not run in parallel.
 */
#include "peer_link/requests/port_change_notice.h"

#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/logging/logger.h"
#include "foundation/logging/peer_field.h"
#include "peer_link/requests/request_providers.h"

#include <algorithm>

namespace gp {

namespace {

QCoro::Task<bool> tellOnePairedDevice(DeviceProbeService* probe, FavoriteDevice device) {
    // Only whether it answered matters: the request itself carries the announcement.
    auto told = probe->fetchDeviceInfo(true, device.ip, device.port, device.fingerprint);
    const std::optional<Device> answer = co_await std::move(told);
    co_return answer.has_value();
}

} // namespace

PortChangeNotice::PortChangeNotice(Dependencies dependencies)
    : m_deps(std::move(dependencies)), m_retry(m_deps.timers()) {}

PortChangeNotice::~PortChangeNotice() {
    *m_alive = false;
}

void PortChangeNotice::tellPort(int port) {
    m_port = port;
    // Requests still under way for the earlier port carry the old generation, so their late
    // answers cannot mark a device as having heard the new port.
    ++m_generation;
    m_failures = 0;
    m_retry->stop();
    m_round = 0; // the tells of an earlier port no longer count
    m_untold.clear();
    for (const FavoriteDevice& device : m_deps.devices())
        if (device.isPaired())
            m_untold.insert(device.id);
    tellEach(m_untold);
}

// The ids are taken by value because callers pass m_untold itself, which the loop and the answers
// shrink while the round runs.
void PortChangeNotice::tellEach(QSet<QString> recordIds) {
    if (!m_port)
        return;
    const int port = *m_port;
    const quint64 generation = m_generation;
    // Held for the loop, so that tells answered at once do not end the round before the rest
    // have started.
    ++m_round;
    for (const FavoriteDevice& device : m_deps.devices()) {
        if (!recordIds.contains(device.id))
            continue;
        if (!device.isPaired()) {
            m_untold.remove(device.id);
            continue;
        }
        if (m_deps.networkLog)
            m_deps.networkLog->addNetworkLogLine(
                QStringLiteral("[TCP] Telling %1, %2:%3 that this server is on port %4")
                    .arg(loggedPeerField(device.alias), device.ip)
                    .arg(device.port)
                    .arg(port));
        // With two devices the counter goes from 1 to 3; the end of the loop and the two answers
        // bring it to 0, in whatever order they come.
        ++m_round;
        // The lambda captures nothing and takes all it needs as parameters: those are copied into
        // the coroutine, while captures would die with the lambda object at the end of this
        // iteration.
        auto run = [](PortChangeNotice* self, std::weak_ptr<bool> alive, FavoriteDevice device,
                      int port, quint64 generation) -> QCoro::Task<> {
            auto tell = self->m_deps.tell(device, port);
            const bool heard = co_await std::move(tell);
            // Checked before any member is touched, as self may be gone by now. An outdated answer
            // also leaves m_round alone, since tellPort has reset it and it now counts other
            // requests.
            if (!alive.lock() || generation != self->m_generation)
                co_return;
            if (heard)
                self->m_untold.remove(device.id);
            if (--self->m_round == 0)
                self->scheduleRetry();
        };
        runDetached(run(this, m_alive, device, port, generation),
                    QStringLiteral("Telling a paired device of the port failed"),
                    QStringLiteral("Server"));
    }
    // Records that are gone are no longer told.
    const QList<FavoriteDevice> devices = m_deps.devices();
    // Walks a copy, because removing from the set being iterated would invalidate the loop.
    for (const QString& id : QSet<QString>(m_untold))
        if (std::none_of(devices.begin(), devices.end(),
                         [&](const FavoriteDevice& d) { return d.id == id; }))
            m_untold.remove(id);
    if (--m_round == 0)
        scheduleRetry();
}

void PortChangeNotice::scheduleRetry() {
    if (m_untold.isEmpty()) {
        m_failures = 0;
        return;
    }
    // The waits run 10, 20, 40, 80 and 160 s, then stay at 300 s, as the next doubling would give
    // 320. Capping the exponent at 10 keeps the shift from overflowing after many failures.
    const auto wait = std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(kFirstRetry) * (1LL << std::min(m_failures, 10)),
        std::chrono::milliseconds(kLongestRetry));
    ++m_failures;
    m_retry->start(wait, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            tellEach(m_untold);
    });
}

std::shared_ptr<PortChangeNotice> PortChangeNoticeProvider::create(ProviderContainer& container) {
    ProviderContainer* c = &container;
    PortChangeNotice::Dependencies deps;
    deps.devices = [c] { return c->read<FavoritesProvider>().state(); };
    // The port argument is not passed on: the probe has its own description of this device, which
    // reads the running server's port when called.
    deps.tell = [c](FavoriteDevice device, int) -> QCoro::Task<bool> {
        return tellOnePairedDevice(&c->read<DeviceProbeProvider>(), std::move(device));
    };
    deps.networkLog = &container.read<NetworkLogProvider>();
    return std::make_shared<PortChangeNotice>(std::move(deps));
}

void tellPairedDevicesOfPort(ProviderContainer& container, int port) {
    // The server runs whether or not its paired devices can be told.
    try {
        container.read<PortChangeNoticeProvider>().tellPort(port);
    } catch (const std::exception& error) {
        Logger::get(QStringLiteral("Server"))
            .warning(QStringLiteral("Could not tell the paired devices of the port"),
                     QString::fromUtf8(error.what()));
    }
}

} // namespace gp
