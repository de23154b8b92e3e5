#pragma once
// Asks a peer at a known address for its description and answers a Device only when the peer
// proves to be the device it claims to be.

#include "foundation/logging/network_log.h"
#include "peer_link/client/http_client.h"
#include "peer_link/nearby/nearby_collaborators.h"

#include <QSet>

#include <functional>

namespace gp {

class DeviceProbeService : public DeviceInfoProbe, public HelloSender {
public:
    struct Dependencies {
        std::shared_ptr<HttpClient> shortClient;
        std::shared_ptr<FingerprintRegistry> registry;
        QString ownFingerprint;
        // The running server's port, none while it is stopped.
        std::function<std::optional<int>()> runningServerPort = [] { return std::nullopt; };
        NetworkLogNotifier* networkLog = nullptr;
        // This device's description, as the hello sends it.
        std::function<RegisterDto()> ownDescription = [] { return RegisterDto{}; };
    };

    explicit DeviceProbeService(Dependencies dependencies);

    // Never throws: every failure answers none; only the two fingerprint mismatches are logged.
    QCoro::Task<std::optional<Device>>
    fetchDeviceInfo(bool announce, QString ip, int port,
                    std::optional<QString> expectedFingerprint) override;

    // The user's look-up of an address: fetchDeviceInfo with the announcement, where every
    // failure also logs its cause (refused, timed out, certificate, not an instance, this
    // device's own address), so a look-up that fails says why. Never throws.
    QCoro::Task<std::optional<Device>> lookUpDevice(QString ip, int port);

    // Never throws: every failure answers none and is logged.
    QCoro::Task<std::optional<Device>> postHello(std::optional<QString> expectedFingerprint,
                                                 QString ip, int port) override;
    bool lastHelloTimedOut(const QString& ip, int port) const override;

private:
    // `failure`, when given, hears why no device came (the two mismatches are logged anyway).
    QCoro::Task<std::optional<Device>> fetchInfo(bool announce, QString ip, int port,
                                                 std::optional<QString> expectedFingerprint,
                                                 std::function<void(QString cause)> failure);
    // The device of a peer's answer; none (logged) when it is not the device it must be.
    std::optional<Device> provenDevice(const QString& ip, int port,
                                       const std::optional<QString>& expected,
                                       const RegisterDto& dto, const QString& presented);
    void log(const QString& line);

    Dependencies m_deps;
    // Endpoints whose last hello timed out; each leaves at its next hello.
    QSet<QString> m_timedOutHellos;
};

} // namespace gp
