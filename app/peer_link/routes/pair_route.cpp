#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/ids/uuid.h"
#include "foundation/logging/network_log.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/utils/platform.h"
#include "foundation/window/main_window.h"
#include "peer_link/messages/own_description.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/messages/protocol_version.h"
#include "peer_link/routes/pairing_answer.h"
#include "peer_link/routes/pairing_request_page.h"
#include "peer_link/routes/peer_identity.h"
#include "peer_link/routes/peer_routes.h"
#include "peer_link/server/request_ops.h"

namespace gp {

namespace {

std::optional<FavoriteDevice> storedWithFingerprint(const QList<FavoriteDevice>& devices,
                                                    const QString& fingerprint) {
    for (const auto& device : devices)
        if (device.fingerprint == fingerprint)
            return device;
    return std::nullopt;
}

// The record the approval page saves: this side's new id, the requester's own id, and the
// choices the user made for an earlier record of the same device.
FavoriteDevice pairingCandidate(const PairDto& dto, const QString& ip, int ownPort,
                                const std::optional<FavoriteDevice>& existing) {
    FavoriteDevice candidate;
    candidate.id = newTimeBasedId();
    candidate.fingerprint = dto.info.fingerprint;
    candidate.ip = ip;
    candidate.port = dto.info.port.value_or(ownPort);
    candidate.alias = dto.info.alias;
    candidate.deviceType = dto.info.deviceType.value_or(DeviceType::unknown);
    candidate.deviceModel = dto.info.deviceModel;
    candidate.pairId = dto.pairId;
    candidate.allowCapture = existing ? existing->allowCapture : true;
    candidate.hideDevice = existing ? existing->hideDevice : false;
    candidate.editedAlias = existing ? existing->editedAlias : std::nullopt;
    return candidate;
}

// Closes the channel and clears the pending pairing, unless the server has stopped or started
// anew meanwhile: a later server's state is not this pairing's to clear.
void endPairing(ServerContext& context, const std::shared_ptr<PairingAnswerChannel>& channel) {
    channel->close();
    const auto state = context.optionalState();
    if (!state || state->pairResponseHandler != channel)
        return;
    context.update([](ServerState s) {
        s.pairFingerprint.reset();
        s.pairResponseHandler.reset();
        return s;
    });
}

// Brings the window up and asks the user; false when no answer comes in time. The page
// closes with the request: when its requester goes or its time is up, it is taken down at
// once, so that it never blocks the pairing of another device.
QCoro::Task<bool> askUser(ProviderContainer& container, FavoriteDevice candidate,
                          std::shared_ptr<PairingAnswerChannel> channel) {
    // A request that is no longer open raises no window and shows no page.
    if (!channel->isOpen())
        co_return false;
    if (isDesktop()) {
        auto& window = container.read<MainWindowProvider>();
        if (!isAppWindowFocused(window)) {
            auto show = showAppWindow(window);
            co_await std::move(show);
        }
    }
    if (!channel->isOpen())
        co_return false;
    // g++ 12 [awaited-temporaries]
    const auto page = container.read<RootNavigatorProvider>().pairingPage();
    std::optional<QCoro::Task<>> closed;
    if (page)
        closed.emplace(page->push(candidate));
    auto answer =
        waitForPairingAnswer(channel, kPairingAnswerLimit, container.read<PairingTimersProvider>());
    const bool approved = co_await std::move(answer);
    if (closed) {
        page->dismiss();
        co_await std::move(*closed);
    }
    co_return approved;
}

} // namespace

QCoro::Task<HttpReply> handlePair(ServerRoutes& routes, RouteValues values, RequestPtr request) {
    const QString ip = remoteIp(*request);
    if (!allowRequest(routes.pairLimiter(), ip))
        co_return jsonReply(429, QStringLiteral("Too many requests"));
    if (!isDiscoverable(routes))
        co_return jsonReply(404, QStringLiteral("Not available"));
    const auto text = co_await readBodyLimited(request, kJsonBodyLimit);
    if (!text)
        co_return jsonReply(413, QStringLiteral("Request body too large"));
    const auto dto = decodeJsonBody<PairDto>(*text);
    if (!dto)
        co_return jsonReply(400, QStringLiteral("Request body malformed"));

    // From here to the pending state no wait: of two requests only the first goes on.
    ServerContext& context = routes.context();
    auto& container = context.container();
    const ServerState state = context.state();
    if (state.pairResponseHandler)
        co_return jsonReply(state.pairFingerprint == dto->info.fingerprint ? 429 : 409,
                            QStringLiteral("Blocked by another session"));
    if (!isCompatibleVersion(dto->info.version))
        co_return jsonReply(405, QStringLiteral("Not allowed"));
    const auto existing =
        storedWithFingerprint(container.read<FavoritesProvider>().state(), dto->info.fingerprint);
    if (container.read<BlockUnpairedProvider>()() &&
        (!existing || !existing->isPaired()))
        co_return jsonReply(404, QStringLiteral("Not available"));
    // The user approves the device the request names; it must be the one that sent it.
    if (!isPresentedBy(*request, dto->info.fingerprint))
        co_return jsonReply(403, QString::fromLatin1(kNotPresentedMessage));

    const QString alias = dto->info.alias;
    auto& networkLog = container.read<NetworkLogProvider>();
    networkLog.addNetworkLogLine(QStringLiteral("[TCP] Received /PAIR from %1, %2").arg(alias, ip));
    if (routes.isPairingHeldBack(dto->info.fingerprint)) {
        networkLog.addNetworkLogLine(
            QStringLiteral("[TCP] Declined pairing with %1, %2").arg(alias, ip));
        co_return jsonReply(403, QStringLiteral("Pairing request declined"));
    }
    const auto channel = makeLaterDeleted<PairingAnswerChannel>();
    context.update([&](ServerState s) {
        s.pairFingerprint = dto->info.fingerprint;
        s.pairResponseHandler = channel;
        return s;
    });

    // A requester that has gone can no longer learn this side's id: its answer channel closes,
    // so a late approval saves nothing (the page stays open until the user leaves it).
    if (request->connection->isClosed())
        channel->close();
    QObject::connect(request->connection.get(), &RequestConnection::closed, channel.get(),
                     &PairingAnswerChannel::close);

    const FavoriteDevice candidate = pairingCandidate(*dto, ip, values.port, existing);
    bool approved = false;
    try {
        auto asking = askUser(container, candidate, channel);
        approved = co_await std::move(asking);
    } catch (...) {
        endPairing(context, channel);
        throw;
    }
    endPairing(context, channel);

    if (!approved) {
        // Refused by the user or left unanswered, not given up by the requester.
        if (!request->connection->isClosed())
            routes.holdBackPairing(dto->info.fingerprint);
        networkLog.addNetworkLogLine(
            QStringLiteral("[TCP] Declined pairing with %1, %2").arg(alias, ip));
        co_return jsonReply(403, QStringLiteral("Pairing request declined"));
    }
    networkLog.addNetworkLogLine(QStringLiteral("[TCP] Approved pairing with %1, %2").arg(alias, ip));
    const PairDto reply{ownRegisterDto(values.alias, values.fingerprint, values.port,
                                       container.read<DeviceInfoProvider>()),
                        candidate.id};
    co_return jsonReply(200, std::nullopt, std::nullopt, toJson(reply));
}

std::shared_ptr<BlockUnpairedProvider::Value>
BlockUnpairedProvider::create(ProviderContainer& container) {
    return std::make_shared<Value>(
        [&container] { return container.read<SettingsProvider>().state().blockUnpaired; });
}

bool ServerRoutes::respondToPairing(bool answer) {
    const auto state = m_context.optionalState();
    if (!state || !state->pairResponseHandler || !state->pairResponseHandler->isOpen())
        return false;
    state->pairResponseHandler->put(answer);
    return true;
}

void ServerRoutes::holdBackPairing(const QString& fingerprint) {
    const Clock::TimePoint now = m_clock->now();
    // Forged certificates are cheap: the list keeps only what still holds back.
    if (m_heldBackPairings.size() >= 256)
        m_heldBackPairings.removeIf(
            [now](const auto& entry) { return now - entry.value() >= kPairingHoldBack; });
    m_heldBackPairings.insert(fingerprint.toLower(), now);
}

bool ServerRoutes::isPairingHeldBack(const QString& fingerprint) const {
    const auto found = m_heldBackPairings.constFind(fingerprint.toLower());
    return found != m_heldBackPairings.cend() && m_clock->now() - found.value() < kPairingHoldBack;
}

bool ServerRoutes::isPairingOpen(const QString& fingerprint) const {
    const auto state = m_context.optionalState();
    return state && state->pairResponseHandler && state->pairResponseHandler->isOpen() &&
           state->pairFingerprint == fingerprint;
}

} // namespace gp
