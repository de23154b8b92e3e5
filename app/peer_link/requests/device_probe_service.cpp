#include "peer_link/requests/device_probe_service.h"

#include "peer_link/client/peer_url.h"

namespace gp {

DeviceProbeService::DeviceProbeService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

QCoro::Task<std::optional<Device>>
DeviceProbeService::fetchDeviceInfo(bool announce, QString ip, int port,
                                    std::optional<QString> expectedFingerprint) {
    const std::optional<QString> expected =
        expectedFingerprint ? std::optional<QString>(expectedFingerprint->toLower()) : std::nullopt;
    auto client = m_deps.shortClient;
    auto* networkLog = m_deps.networkLog;
    if (expected)
        m_deps.registry->expectFingerprint(*expected, ip, port);

    QueryParameters query{{QStringLiteral("deviceId"), m_deps.ownFingerprint}};
    if (announce) {
        query.append({QStringLiteral("announce"), QStringLiteral("true")});
        if (const auto serverPort = m_deps.runningServerPort())
            query.append({QStringLiteral("port"), QString::number(*serverPort)});
    }

    RegisterDto dto;
    QString presented;
    try {
        const QUrl url = peerUrl(ApiRoute::info, ip, port);
        const HttpResponse response = co_await client->get(url, query);
        dto = fromJson<RegisterDto>(response.json());
        presented = response.peerFingerprint;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }

    const QString claimed = dto.fingerprint.toLower();
    if (expected && claimed != *expected) {
        if (networkLog)
            networkLog->addNetworkLogLine(
                QStringLiteral("[TCP] Device fingerprint mismatch from %1: expected %2, got %3")
                    .arg(ip, *expected, dto.fingerprint));
        co_return std::nullopt;
    }
    // Compared with the certificate of this very answer: the shared record of observations may
    // have been replaced by handshakes with other endpoints meanwhile.
    if (!presented.isEmpty() && presented != claimed) {
        if (networkLog)
            networkLog->addNetworkLogLine(
                QStringLiteral("[TCP] Certificate fingerprint mismatch from %1: expected DTO %2, "
                               "observed TLS %3")
                    .arg(ip, dto.fingerprint, presented));
        co_return std::nullopt;
    }

    Device device;
    device.ip = ip;
    device.port = dto.port && *dto.port >= 1 && *dto.port <= 65535 ? *dto.port : port;
    device.deviceType = dto.deviceType.value_or(DeviceType::unknown);
    device.fingerprint = claimed;
    device.alias = dto.alias;
    device.deviceModel = dto.deviceModel;
    device.monitorCount = dto.monitorCount;
    co_return device;
}

} // namespace gp
