#pragma once
// Tells the paired devices where this device's server is: an announcing info request to each,
// from the pinned certificate, makes the peer probe the new port and store it in its record of
// this device, so that the screenshots it sends back find this device again. A device that
// cannot be reached then (switched off, away) is told again later, more and more rarely, until
// it hears it, so that it learns the port when it comes back without anyone's help.

#include "foundation/logging/network_log.h"
#include "foundation/models/device.h"
#include "foundation/providers/provider_container.h"
#include "foundation/timing/one_shot_timer.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace gp {

class PortChangeNotice {
public:
    // The wait before a device not reached is told again; it doubles with every further
    // failure, up to the longest.
    static constexpr std::chrono::seconds kFirstRetry{10};
    static constexpr std::chrono::seconds kLongestRetry{300};

    struct Dependencies {
        // The stored records as they are now.
        std::function<QList<FavoriteDevice>()> devices;
        // Tells one device that this server is on `port`; answers whether the device heard it
        // (answered from its pinned certificate). Never throws.
        std::function<QCoro::Task<bool>(FavoriteDevice device, int port)> tell;
        NetworkLogNotifier* networkLog = nullptr;
        TimerFactory timers = systemTimerFactory();
    };

    explicit PortChangeNotice(Dependencies dependencies);
    ~PortChangeNotice();
    PortChangeNotice(const PortChangeNotice&) = delete;
    PortChangeNotice& operator=(const PortChangeNotice&) = delete;

    // Tells every paired device that this server is on `port`; each one not reached is told
    // again later, at the address its record then holds, until it hears it or is no longer
    // paired, or until the server moves again (which starts over with the new port).
    void tellPort(int port);

    // The ids of the paired records that have not heard the current port yet.
    QSet<QString> untold() const { return m_untold; }

private:
    void tellEach(QSet<QString> recordIds);
    void scheduleRetry();

    Dependencies m_deps;
    std::optional<int> m_port;
    QSet<QString> m_untold;
    int m_round = 0;       // requests of the current port still running
    int m_failures = 0;    // rounds in a row that left some device untold
    quint64 m_generation = 0; // which port's tells an answer belongs to
    std::unique_ptr<OneShotTimer> m_retry;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

struct PortChangeNoticeProvider {
    using Value = PortChangeNotice;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

// Not awaited by the caller: each request runs and fails on its own.
void tellPairedDevicesOfPort(ProviderContainer& container, int port);

} // namespace gp
