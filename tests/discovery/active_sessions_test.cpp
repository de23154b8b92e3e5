// Which peers count as busy for the nearby devices: the sender of the server's receive session
// and the targets of the send sessions, only while they wait or send.

#include "discovery/nearby/nearby_services.h"
#include "peer_link/server/server_notifier.h"
#include "peer_link/sessions/send/send_providers.h"

#include <gtest/gtest.h>

using namespace gp;

TEST(ActiveSessions, RunningReceiveAndSendSessionsNameTheirPeers) {
    ProviderContainer container;
    const auto& source = container.read<ActiveSessionSourceProvider>();
    // Nothing was created yet, and asking creates nothing.
    EXPECT_TRUE(source.activeSessionFingerprints().isEmpty());
    EXPECT_FALSE(container.isCreated<ServerProvider>());
    EXPECT_FALSE(container.isCreated<SendSessionsProvider>());

    auto server = std::make_shared<ServerNotifier>(container);
    container.override<ServerProvider>(server);
    auto sends = std::make_shared<SendSessions>(SendSessions::Dependencies{});
    container.override<SendSessionsProvider>(sends);

    ReceiveSessionState receiving;
    receiving.sender.fingerprint = "sender";
    receiving.status = SessionStatus::sending;
    ServerState state;
    state.session = receiving;
    server->setState(state);

    const auto send = [](const QString& fingerprint, SessionStatus status) {
        SendSessionState s;
        s.sessionId = fingerprint;
        s.target.fingerprint = fingerprint;
        s.status = status;
        return s;
    };
    sends->setState({{"w", send("waiting-target", SessionStatus::waiting)},
                     {"s", send("sending-target", SessionStatus::sending)},
                     {"d", send("declined-target", SessionStatus::declined)},
                     {"f", send("failed-target", SessionStatus::finishedWithErrors)}});
    EXPECT_EQ(source.activeSessionFingerprints(),
              (QSet<QString>{"sender", "waiting-target", "sending-target"}));

    // A receive session that has ended no longer counts.
    receiving.status = SessionStatus::finished;
    state.session = receiving;
    server->setState(state);
    sends->setState({});
    EXPECT_TRUE(source.activeSessionFingerprints().isEmpty());
}
