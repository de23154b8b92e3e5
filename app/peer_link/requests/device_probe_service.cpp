#include "peer_link/requests/device_probe_service.h"

#include "foundation/logging/peer_field.h"
#include "peer_link/client/http_error.h"
#include "peer_link/client/peer_url.h"

namespace gp {

DeviceProbeService::DeviceProbeService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

namespace {
// The cause of a failed look-up, in the words a user reads in the log.
QString lookUpCause(const std::exception& e) {
    const auto* http = dynamic_cast<const HttpError*>(&e);
    const QString detail = errorText(e);
    if (!http)
        return QStringLiteral("not an instance (%1)").arg(detail);
    switch (http->kind()) {
    case HttpError::Kind::connection:
        return QStringLiteral("refused or unreachable (%1)").arg(detail);
    case HttpError::Kind::timeout:
        return QStringLiteral("timed out (%1)").arg(detail);
    case HttpError::Kind::certificate:
        return QStringLiteral("certificate refused (%1)").arg(detail);
    case HttpError::Kind::canceled:
        return QStringLiteral("cancelled");
    case HttpError::Kind::status:
    case HttpError::Kind::other:
        break;
    }
    return QStringLiteral("not an instance (%1)").arg(describeHttpError(e));
}
} // namespace

QCoro::Task<std::optional<Device>>
DeviceProbeService::fetchDeviceInfo(bool announce, QString ip, int port,
                                    std::optional<QString> expectedFingerprint) {
    return fetchInfo(announce, std::move(ip), port, std::move(expectedFingerprint), {});
}

QCoro::Task<std::optional<Device>> DeviceProbeService::lookUpDevice(QString ip, int port) {
    const QString endpoint = ip + QLatin1Char(':') + QString::number(port);
    const auto failure = [this, endpoint](const QString& cause) {
        log(QStringLiteral("[TCP] Look-up of %1 failed: %2").arg(endpoint, cause));
    };
    std::optional<Device> device = co_await fetchInfo(true, ip, port, std::nullopt, failure);
    if (device && device->fingerprint == m_deps.ownFingerprint.toLower()) {
        failure(QStringLiteral("this is this device's own address"));
        co_return std::nullopt;
    }
    co_return device;
}

QCoro::Task<std::optional<Device>>
DeviceProbeService::fetchInfo(bool announce, QString ip, int port,
                              std::optional<QString> expectedFingerprint,
                              std::function<void(QString cause)> failure) {
    const std::optional<QString> expected =
        expectedFingerprint ? std::optional<QString>(expectedFingerprint->toLower()) : std::nullopt;
    auto client = m_deps.shortClient;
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
    } catch (const std::exception& e) {
        if (failure)
            failure(lookUpCause(e));
        co_return std::nullopt;
    }

    co_return provenDevice(ip, port, expected, dto, presented);
}

void DeviceProbeService::log(const QString& line) {
    if (m_deps.networkLog)
        m_deps.networkLog->addNetworkLogLine(line);
}

std::optional<Device> DeviceProbeService::provenDevice(const QString& ip, int port,
                                                       const std::optional<QString>& expected,
                                                       const RegisterDto& dto,
                                                       const QString& presented) {
    const QString claimed = dto.fingerprint.toLower();
    if (expected && claimed != *expected) {
        log(QStringLiteral("[TCP] Device fingerprint mismatch from %1: expected %2, got %3")
                .arg(ip, *expected, loggedPeerField(dto.fingerprint)));
        return std::nullopt;
    }
    // Compared with the certificate of this very answer: the shared record of observations may
    // have been replaced by handshakes with other endpoints meanwhile.
    if (!presented.isEmpty() && presented != claimed) {
        log(QStringLiteral("[TCP] Certificate fingerprint mismatch from %1: expected DTO %2, "
                           "observed TLS %3")
                .arg(ip, loggedPeerField(dto.fingerprint), presented));
        return std::nullopt;
    }
    Device device;
    device.ip = ip;
    device.port = dto.port && *dto.port >= 1 && *dto.port <= 65535 ? *dto.port : port;
    device.deviceType = dto.deviceType.value_or(DeviceType::unknown);
    device.fingerprint = claimed;
    device.alias = dto.alias;
    device.deviceModel = dto.deviceModel;
    device.monitorCount = dto.monitorCount;
    return device;
}

bool DeviceProbeService::lastHelloTimedOut(const QString& ip, int port) const {
    return m_timedOutHellos.contains(ip + QLatin1Char(':') + QString::number(port));
}

QCoro::Task<std::optional<Device>>
DeviceProbeService::postHello(std::optional<QString> expectedFingerprint, QString ip, int port) {
    const std::optional<QString> expected =
        expectedFingerprint ? std::optional<QString>(expectedFingerprint->toLower()) : std::nullopt;
    auto client = m_deps.shortClient;
    const QString endpoint = ip + QLatin1Char(':') + QString::number(port);
    RegisterDto dto;
    QString presented;
    try {
        const QUrl url = peerUrl(ApiRoute::hello, ip, port);
        if (expected)
            m_deps.registry->expectFingerprint(*expected, ip, port);
        log(QStringLiteral("[TCP] Sending /HELLO to ") + endpoint);
        // Anyone may name an endpoint in a datagram: a hello's connection, refused ones above
        // all, is closed as soon as the hello ends instead of waiting out the idle time.
        PostRequest hello = PostRequest::withJson(toJson(m_deps.ownDescription()));
        hello.keepConnection = false;
        m_timedOutHellos.remove(endpoint);
        const HttpResponse response = co_await client->post(url, std::move(hello));
        dto = fromJson<RegisterDto>(response.json());
        presented = response.peerFingerprint;
    } catch (const std::exception& e) {
        // Bounded: a flood of forged endpoints must not grow it without end.
        if (const auto* failure = dynamic_cast<const HttpError*>(&e);
            failure && failure->kind() == HttpError::Kind::timeout &&
            m_timedOutHellos.size() < 4096)
            m_timedOutHellos.insert(endpoint);
        log(QStringLiteral("[TCP] Failed /HELLO to %1: %2")
                .arg(endpoint, QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
    co_return provenDevice(ip, port, expected, dto, presented);
}

} // namespace gp
