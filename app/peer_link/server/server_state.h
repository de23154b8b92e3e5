#pragma once
// The running server: its listener, the alias and port it serves under, and a pairing that
// waits for the user.

#include "foundation/models/json_mapping.h"
#include "peer_link/routes/pairing_answer.h"
#include "peer_link/server/https_listener.h"
#include "peer_link/sessions/receive/receive_session_state.h"

#include <memory>
#include <optional>

namespace gp {

struct ServerState {
    std::shared_ptr<HttpsListener> httpServer;
    QString alias;
    int port = 0;
    std::optional<QString> pairFingerprint;
    // The receive session in progress; present = busy.
    std::optional<ReceiveSessionState> session;
    // The answer channel of the pairing that waits for the user; set together with
    // pairFingerprint.
    std::shared_ptr<PairingAnswerChannel> pairResponseHandler;

    bool operator==(const ServerState&) const = default;

    QString toString() const {
        return QStringLiteral(
                   "ServerState(httpServer: %1, alias: %2, port: %3, pairFingerprint: %4, "
                   "session: %5, pairResponseHandler: %6)")
            .arg(httpServer ? QStringLiteral("HttpsListener") : QStringLiteral("null"), alias,
                 QString::number(port), gp::toText(pairFingerprint), gp::toText(session),
                 pairResponseHandler ? QStringLiteral("PairingAnswerChannel")
                                     : QStringLiteral("null"));
    }
};

} // namespace gp
