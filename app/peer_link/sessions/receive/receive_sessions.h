#pragma once
// The receiving end of a transfer: the pre-upload, upload and cancel handlers, the queue that
// runs every change of the session one step after another, the inactivity watch and the
// follow-up once a session is complete. The session itself lives in the server's state.

#include "foundation/providers/action_queue.h"
#include "peer_link/server/http_message.h"
#include "peer_link/server/rate_limiter.h"
#include "peer_link/sessions/receive/receive_session_services.h"
#include "peer_link/sessions/receive/receive_session_state.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace gp {

class ServerContext;

// An error reply decided by the upload check.
struct UploadRejection {
    int status = 0;
    QString message;
    QString code;
};

// What the upload check decided: a rejection, or the file as it stood before the check with
// its reserved final path.
struct UploadTarget {
    std::optional<UploadRejection> rejection;
    QString sessionId;
    ReceivingFile file;
    QString path;
    QString destinationDirectory;
    Device sender;
    // No final name could be reserved: the file has failed already, and `completed` is its
    // session when that failure completed it.
    std::optional<QString> reserveFailure;
    std::optional<ReceiveSessionState> completed;
};

class ReceiveSessions {
public:
    using Session = std::optional<ReceiveSessionState>;

    static constexpr std::chrono::seconds kWatchInterval{30};
    static constexpr std::chrono::seconds kInactivityLimit{120};
    // However steadily its bytes trickle in, a session ends once it has taken this long plus
    // the time its announced bytes need at kMinimumSessionRate: one peer never holds the only
    // slot beyond that. The most one session may announce bounds that time as well. The base
    // lies beyond the inactivity limit, so that an idle session still ends by that limit.
    static constexpr std::chrono::seconds kSessionTimeBase{180};
    static constexpr qint64 kMinimumSessionRate = 256 * 1024; // bytes a second
    static constexpr qint64 kMaxSessionBytes = qint64(512) << 20;
    // A capture comes back as one file; a session of thousands would take the gallery with it.
    static constexpr int kMaxSessionFiles = 32;
    // What the sessions of one peer may bring together within kPeerWindow, however many
    // captures this device asked it for: far above a user's own pace of one file a capture.
    static constexpr std::chrono::minutes kPeerWindow{10};
    static constexpr int kMaxPeerFiles = 128;
    static constexpr qint64 kMaxPeerBytes = qint64(2) << 30;

    ReceiveSessions(ServerContext& context, RateLimiter& transferLimiter,
                    ReceiveSessionServices services);
    ReceiveSessions(const ReceiveSessions&) = delete;
    ReceiveSessions& operator=(const ReceiveSessions&) = delete;

    QCoro::Task<HttpReply> handlePreUpload(RequestPtr request);
    QCoro::Task<HttpReply> handleUpload(RequestPtr request);
    QCoro::Task<HttpReply> handleCancel(RequestPtr request);

    // Runs `step` with the current session after every earlier step has ended.
    template <class T> QCoro::Task<T> runSessionStep(std::function<QCoro::Task<T>(Session)> step) {
        std::function<QCoro::Task<T>()> queued = [this, step = std::move(step)] {
            return step(currentSession());
        };
        co_return co_await m_steps.run<T>(std::move(queued));
    }

    // Ends the current session, or only the one with the given id.
    QCoro::Task<> cancelReceiveSession(std::optional<QString> sessionId = std::nullopt);

    // Removes the temporary files of uploads that a quit or a kill cut off; run before the
    // server takes uploads (one still running belongs to a session the stop ended). Never fails.
    void removeUploadLeftovers();

    void touchSessionWatch(const QString& sessionId);
    void stopSessionWatch(const QString& sessionId);
    // The follow-up of a session that has just reached finished or finishedWithErrors.
    void scheduleSessionFinish(Session finished);

    Session currentSession() const;

private:
    // Stores the session in the server's state; a stopped server keeps none.
    void storeSession(Session session);
    void onWatchTick();
    QCoro::Task<UploadTarget> checkUpload(Session current, QString ip, QString fileId,
                                          QString token, QString sessionId);
    // The finish and failure steps: the session they completed, if any.
    QCoro::Task<Session> finishUpload(Session current, QString sessionId, QString fileId,
                                      QString temporaryPath, QString finalPath);
    // `stored`: the file was moved into place before it failed.
    QCoro::Task<Session> failUpload(Session current, QString sessionId, QString fileId,
                                    QString message, bool stored);
    QCoro::Task<HttpReply> cancelStep(Session current, QString ip,
                                      std::optional<QString> sessionId);
    QCoro::Task<> finishSession(ReceiveSessionState session);
    void openViewer(const Device& sender);
    void log(const QString& line) const;
    qint64 nowMillis() const;
    // Whether a session of `files` files and `bytes` bytes from the peer with this fingerprint
    // stays within what its sessions may bring in kPeerWindow.
    bool withinPeerShare(const QString& fingerprint, int files, qint64 bytes);

    ServerContext& m_context;
    RateLimiter& m_transferLimiter;
    ReceiveSessionServices m_services;
    ActionQueue m_steps;

    std::optional<QString> m_watchedId;
    std::optional<DateTime> m_lastActivity;
    // When the watched session has had its time, and what it announced (for the log).
    std::optional<DateTime> m_sessionDeadline;
    std::unique_ptr<OneShotTimer> m_watchTimer;
    std::unique_ptr<OneShotTimer> m_finishTimer;
    // Sessions with a file that the full disk stopped, until their follow-up tells the user.
    QSet<QString> m_outOfSpace;
    // Per peer fingerprint, the sessions admitted within the last kPeerWindow.
    struct AdmittedShare {
        DateTime at;
        int files = 0;
        qint64 bytes = 0;
    };
    QHash<QString, QList<AdmittedShare>> m_peerShares;
    QObject m_guard; // context of queued follow-ups
};

} // namespace gp
