#pragma once
// The send sessions of this device: announce files with a pre-upload, upload the accepted ones
// several at once, and report a failed capture with a notify.

#include "foundation/logging/network_log.h"
#include "foundation/providers/notifier.h"
#include "peer_link/client/http_client.h"
#include "peer_link/sessions/progress/progress_notifier.h"
#include "peer_link/sessions/send/send_session_state.h"

#include <QMap>

namespace gp {

class SendSessions : public StateNotifier<QMap<QString, SendSessionState>> {
public:
    struct Dependencies {
        std::shared_ptr<HttpClient> longClient;
        std::shared_ptr<HttpClient> uploadClient;
        std::shared_ptr<FingerprintRegistry> registry;
        ProgressNotifier* progress = nullptr;
        NetworkLogNotifier* networkLog = nullptr;
        bool thisIsDesktop = true;
    };

    explicit SendSessions(Dependencies dependencies);

    // Completes when the session has ended its work; HTTP failures end in the network log.
    // A session id that is still waiting or sending is not started again, and a session that
    // ended (declined, busy, failed, cancelled) leaves the map when this completes.
    QCoro::Task<> startSendSession(QList<CrossFile> files, QString pairId, QString sessionId,
                                   Device target);
    // Opens the connections that a session to `target` will take, while its file is still being
    // made (a screenshot being written), so that its pre-upload and a small file's upload find
    // their handshakes done; the target is pinned as the session pins it. Nothing is sent.
    void connectAhead(const Device& target);
    // Tells the requester that its capture failed; failures are only logged.
    QCoro::Task<> sendCaptureFailed(QString captureId, QString pairId, Device target);

    void cancelSendSession(const QString& sessionId);
    bool isSessionActive(const QString& sessionId) const;
    void closeSendSession(const QString& sessionId);

    // Fingerprints of the targets of sessions that are waiting or sending.
    QStringList runningTargetFingerprints() const;

private:
    using Change = std::function<std::optional<SendSessionState>(SendSessionState)>;
    void updateSendSession(const QString& sessionId, const Change& change);
    QCoro::Task<> runSendSession(QList<CrossFile> files, QString pairId, QString sessionId,
                                 Device target, std::shared_ptr<CancelToken> cancelToken);
    QCoro::Task<> uploadAcceptedFiles(QString sessionId);
    QCoro::Task<bool> uploadFile(QString sessionId, QString fileId);
    void log(const QString& line);

    Dependencies m_deps;
};

// Removes the query of every URL in a text, so upload tokens never reach a log line.
QString withoutUrlQueries(const QString& text);
// describeHttpError without URL queries.
QString describeSendError(const std::exception& error);

} // namespace gp
