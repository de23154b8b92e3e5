#include "peer_link/client/http_clients.h"

namespace gp {

namespace {

using Duration = HttpClientOptions::Duration;

std::shared_ptr<HttpClient> makeClient(const TlsIdentity& identity,
                                       std::shared_ptr<FingerprintRegistry> registry,
                                       Duration connect, std::optional<Duration> receive,
                                       Duration send, Duration idle, bool autoDecompress,
                                       std::optional<Duration> total, Duration answer,
                                       qint64 answerLimit) {
    HttpClientOptions options;
    options.connectTimeout = connect;
    options.sendTimeout = send;
    options.receiveTimeout = receive;
    options.idleTimeout = idle;
    options.autoDecompress = autoDecompress;
    options.totalTimeout = total;
    options.answerTimeout = answer;
    options.answerLimit = answerLimit;
    return std::make_shared<HttpClient>(options, identity, std::move(registry));
}

} // namespace

HttpClients buildHttpClients(const TlsIdentity& identity,
                             std::shared_ptr<FingerprintRegistry> registry) {
    using namespace std::chrono_literals;
    constexpr auto kThirtyDays = std::chrono::hours(24 * 30);
    // An answer trickled a byte at a time beats every time-out between bytes, so each client
    // also bounds a request as a whole. A probe or hello is over well within its three 2 s
    // phases on any network that works; an answer that has begun needs no user and arrives in
    // well under 30 s. A peer that waits for its user sends nothing meanwhile, so the long
    // client's wait for the answer to begin stays unbounded.
    constexpr auto kShortTotal = 5s;
    constexpr auto kAnswerTotal = 30s;
    HttpClients clients;
    clients.shortClient = makeClient(identity, registry, 2s, 2s, 2s, 15s, true, kShortTotal,
                                     kAnswerTotal, kPeerAnswerLimit);
    // No receive limit: the peer may wait for its user before it answers.
    clients.longClient = makeClient(identity, registry, kThirtyDays, std::nullopt, kThirtyDays, 15s,
                                    true, std::nullopt, kAnswerTotal, kPeerAnswerLimit);
    clients.uploadClient = makeClient(identity, registry, 10s, 120s, kThirtyDays, 30s, false,
                                      std::nullopt, kAnswerTotal, kUploadAnswerLimit);
    return clients;
}

} // namespace gp
