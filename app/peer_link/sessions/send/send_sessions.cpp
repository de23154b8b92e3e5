#include "peer_link/sessions/send/send_sessions.h"

#include "foundation/async.h"
#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "peer_link/client/peer_url.h"
#include "foundation/files/mime_types.h"
#include "peer_link/client/upload_connection.h"
#include "peer_link/messages/peer_messages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include <vector>

namespace gp {

namespace {

qint64 nowMillis() { return DateTime::now().msecsSinceEpoch(); }

bool isRunning(SessionStatus status) {
    return status == SessionStatus::waiting || status == SessionStatus::sending;
}

} // namespace

QString withoutUrlQueries(const QString& text) {
    static const QRegularExpression query(QStringLiteral(R"((https?://[^\s?#]*)[?#][^\s]*)"));
    QString out = text;
    out.replace(query, QStringLiteral("\\1"));
    return out;
}

QString describeSendError(const std::exception& error) {
    return withoutUrlQueries(describeHttpError(error));
}

SendSessions::SendSessions(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

void SendSessions::log(const QString& line) {
    if (m_deps.networkLog)
        m_deps.networkLog->addNetworkLogLine(line);
    else
        Logger::get(QStringLiteral("Network")).info(line);
}

void SendSessions::updateSendSession(const QString& sessionId, const Change& change) {
    const auto it = state().find(sessionId);
    if (it == state().end())
        return;
    auto next = change(it.value());
    if (!next)
        return;
    auto map = state();
    map.insert(sessionId, std::move(*next));
    setState(std::move(map));
}

bool SendSessions::isSessionActive(const QString& sessionId) const {
    const auto it = state().find(sessionId);
    return it != state().end() && it->status == SessionStatus::sending && it->cancelToken &&
           !it->cancelToken->isCanceled();
}

void SendSessions::closeSendSession(const QString& sessionId) {
    if (!state().contains(sessionId))
        return;
    if (m_deps.progress)
        m_deps.progress->removeSessionProgress(sessionId);
    auto map = state();
    map.remove(sessionId);
    setState(std::move(map));
}

void SendSessions::cancelSendSession(const QString& sessionId) {
    const auto it = state().find(sessionId);
    if (it == state().end())
        return;
    if (it->cancelToken)
        it->cancelToken->cancel();
    updateSendSession(sessionId, [](SendSessionState s) -> std::optional<SendSessionState> {
        s.status = SessionStatus::canceledByReceiver;
        s.endTime = nowMillis();
        return s;
    });
}

QStringList SendSessions::runningTargetFingerprints() const {
    QStringList out;
    for (const auto& s : state())
        if (isRunning(s.status))
            out << s.target.fingerprint;
    return out;
}

void SendSessions::connectAhead(const Device& target) {
    m_deps.registry->expectFingerprint(target.fingerprint, target.ip, target.port);
    m_deps.longClient->preconnect(target.ip, target.port);
    m_deps.uploadClient->preconnect(target.ip, target.port);
}

QCoro::Task<> SendSessions::startSendSession(QList<CrossFile> files, QString pairId,
                                             QString sessionId, Device target) {
    if (const auto it = state().find(sessionId); it != state().end() && isRunning(it->status)) {
        Logger::get(QStringLiteral("Network"))
            .warning(QStringLiteral("A send session with this id is already running"));
        co_return;
    }
    auto cancelToken = makeLaterDeleted<CancelToken>();
    co_await runSendSession(std::move(files), std::move(pairId), sessionId, std::move(target),
                            cancelToken);
    // An ended session is of no further use; keeping it would let the map grow for as long as
    // the process runs.
    if (const auto it = state().find(sessionId);
        it != state().end() && it->cancelToken == cancelToken && !isRunning(it->status))
        closeSendSession(sessionId);
}

QCoro::Task<> SendSessions::runSendSession(QList<CrossFile> files, QString pairId,
                                           QString sessionId, Device target,
                                           std::shared_ptr<CancelToken> cancelToken) {
    m_deps.registry->expectFingerprint(target.fingerprint, target.ip, target.port);

    QList<SendingFile> sending;
    for (const auto& cross : files) {
        SendingFile f;
        f.file.id = newRandomId();
        f.file.fileName = cross.name;
        f.file.size = cross.size;
        f.file.fileType = cross.fileType;
        if (cross.timestamp)
            f.file.timestamp = cross.timestamp->msecsSinceEpoch();
        f.file.fingerprint = cross.fingerprint;
        f.file.alias = cross.alias;
        if (files.size() == 1 && cross.fileType == FileType::text && cross.bytes) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = decoder.decode(*cross.bytes);
            if (decoder.hasError())
                throw AppError(QStringLiteral("The text file is not valid UTF-8"));
            f.file.preview = text;
        }
        f.thumbnail = cross.thumbnail;
        f.path = cross.path;
        f.bytes = cross.bytes;
        sending.append(std::move(f));
    }

    {
        SendSessionState session;
        session.sessionId = sessionId;
        session.status = SessionStatus::waiting;
        session.target = target;
        session.files = sending;
        session.cancelToken = cancelToken;
        auto map = state();
        map.insert(sessionId, std::move(session));
        setState(std::move(map));
    }

    PrepareUploadRequestDto request;
    request.pairId = pairId;
    for (const auto& f : sending)
        request.files.insert(f.file.id, f.file);

    log(QStringLiteral("[TCP] Sending /PRE-UPLOAD to %1, %2").arg(target.alias, target.ip));
    HttpResponse response;
    try {
        PostRequest post = PostRequest::withJson(toJson(request));
        post.cancelToken = cancelToken;
        response =
            co_await m_deps.longClient->post(peerUrlWithQuery(ApiRoute::preUpload, target), post);
    } catch (const std::exception& e) {
        const QString description = describeSendError(e);
        log(description);
        const auto* http = dynamic_cast<const HttpError*>(&e);
        updateSendSession(sessionId, [&](SendSessionState s) -> std::optional<SendSessionState> {
            if (s.cancelToken != cancelToken)
                return std::nullopt;
            if (http && http->isStatus(403))
                s.status = SessionStatus::declined;
            else if (http && http->isStatus(409))
                s.status = SessionStatus::recipientBusy;
            else if (s.status != SessionStatus::canceledByReceiver) {
                s.status = SessionStatus::finishedWithErrors;
                s.errorMessage = description;
            }
            return s;
        });
        co_return;
    }

    PrepareUploadResponseDto answer;
    if (response.status != 204) {
        try {
            answer = fromJsonText<PrepareUploadResponseDto>(response.body);
        } catch (const std::exception& e) {
            const QString description = describeSendError(e);
            updateSendSession(sessionId, [&](SendSessionState s) -> std::optional<SendSessionState> {
                s.status = SessionStatus::finishedWithErrors;
                s.errorMessage = description;
                return s;
            });
            co_return;
        }
        updateSendSession(sessionId, [&](SendSessionState s) -> std::optional<SendSessionState> {
            s.remoteSessionId = answer.sessionId;
            return s;
        });
    }

    if (answer.files.isEmpty()) {
        updateSendSession(sessionId, [](SendSessionState s) -> std::optional<SendSessionState> {
            s.status = SessionStatus::finished;
            return s;
        });
        closeSendSession(sessionId);
        co_return;
    }

    updateSendSession(sessionId, [&](SendSessionState s) -> std::optional<SendSessionState> {
        if (s.status != SessionStatus::waiting)
            return std::nullopt;
        for (auto& f : s.files) {
            const auto token = answer.files.find(f.file.id);
            if (token != answer.files.end())
                f.token = token.value();
            else
                f.status = FileStatus::skipped;
        }
        s.status = SessionStatus::sending;
        return s;
    });
    co_await uploadAcceptedFiles(sessionId);
}

QCoro::Task<> SendSessions::uploadAcceptedFiles(QString sessionId) {
    const auto it = state().find(sessionId);
    if (it == state().end())
        co_return;
    QStringList fileIds;
    QList<qint64> sizes;
    for (const auto& f : it->files) {
        if (f.token) {
            fileIds << f.file.id;
            sizes << f.file.size;
        }
    }
    const TransferProfile profile = transferProfileFor(it->target, m_deps.thisIsDesktop);
    const int workers = parallelUploadCount(profile, sizes);

    updateSendSession(sessionId, [](SendSessionState s) -> std::optional<SendSessionState> {
        s.startTime = nowMillis();
        return s;
    });

    // Shared between the workers; read and written only between awaits.
    struct Shared {
        int nextIndex = 0;
        bool error = false;
    };
    auto shared = std::make_shared<Shared>();
    std::vector<QCoro::Task<>> tasks;
    for (int w = 0; w < workers; ++w) {
        tasks.push_back([](SendSessions* self, QString id, QStringList ids,
                        std::shared_ptr<Shared> sh) -> QCoro::Task<> {
            while (true) {
                co_await resumeFromEventLoop();
                if (!self->isSessionActive(id))
                    break;
                if (sh->nextIndex >= ids.size())
                    break;
                const QString fileId = ids.at(sh->nextIndex++);
                if (co_await self->uploadFile(id, fileId))
                    sh->error = true;
            }
        }(this, sessionId, fileIds, shared));
    }
    for (auto& task : tasks)
        co_await std::move(task);

    const auto after = state().find(sessionId);
    if (after == state().end())
        co_return;
    const qint64 end = nowMillis();
    if (after->status != SessionStatus::sending) {
        updateSendSession(sessionId, [end](SendSessionState s) -> std::optional<SendSessionState> {
            s.endTime = end;
            return s;
        });
        log(QStringLiteral("[TCP] Uploading was canceled"));
    } else if (shared->error) {
        updateSendSession(sessionId, [end](SendSessionState s) -> std::optional<SendSessionState> {
            s.status = SessionStatus::finishedWithErrors;
            s.endTime = end;
            return s;
        });
        log(QStringLiteral("[TCP] Uploading finished with errors"));
    } else {
        closeSendSession(sessionId);
        log(QStringLiteral("[TCP] Uploading finished successfully"));
    }
}

QCoro::Task<bool> SendSessions::uploadFile(QString sessionId, QString fileId) {
    const auto it = state().find(sessionId);
    if (it == state().end() || !isSessionActive(sessionId))
        co_return false;
    const SendingFile* found = it->file(fileId);
    if (!found || !found->token)
        co_return false;
    const SendingFile file = *found;
    const Device target = it->target;
    const auto cancelToken = it->cancelToken;
    const auto remoteSessionId = it->remoteSessionId;

    m_deps.registry->expectFingerprint(target.fingerprint, target.ip, target.port);
    log(QStringLiteral("[TCP] Uploading %1 to %2, %3").arg(file.file.fileName, target.alias, target.ip));
    updateSendSession(sessionId, [&](SendSessionState s) -> std::optional<SendSessionState> {
        if (auto* f = s.file(fileId))
            f->status = FileStatus::sending;
        return s;
    });

    if (!cancelToken || cancelToken->isCanceled())
        co_return false;

    QueryParameters query;
    if (remoteSessionId)
        query.append({QStringLiteral("sessionId"), *remoteSessionId});
    query.append({QStringLiteral("fileId"), fileId});
    query.append({QStringLiteral("token"), *file.token});

    // The file is streamed from disk by the client; only bytes given in memory are sent whole.
    // Deleted from the event loop, after the request's reply: an aborted request may still pull
    // its body from an event that was queued before it ended.
    LaterDeleted<QFile> source;
    PostRequest post;
    if (file.path) {
        source.reset(new QFile(*file.path));
        if (!source->open(QIODevice::ReadOnly)) {
            const QString error = QStringLiteral("Cannot read %1").arg(file.file.fileName);
            log(QStringLiteral("[TCP] Error while uploading %1: %2").arg(file.file.fileName, error));
            updateSendSession(sessionId, [&](SendSessionState s) -> std::optional<SendSessionState> {
                if (auto* f = s.file(fileId)) {
                    f->status = FileStatus::failed;
                    f->errorMessage = error;
                }
                return s;
            });
            co_return true;
        }
        post.data = QPointer<QIODevice>(source.get());
    } else {
        post.data = file.bytes.value_or(QByteArray());
    }
    post.cancelToken = cancelToken;
    post.headers = {{"Content-Length", QByteArray::number(file.file.size)},
                    {"Content-Type", mimeTypeOf(file.file).toUtf8()}};
    auto stopwatch = std::make_shared<QElapsedTimer>();
    stopwatch->start();
    QPointer<ProgressNotifier> progress = m_deps.progress;
    post.onSendProgress = [stopwatch, progress, sessionId, fileId](qint64 sent, qint64 total) {
        if (stopwatch->elapsed() <= 249 || total <= 0 || !progress)
            return;
        stopwatch->restart();
        progress->setProgress(sessionId, fileId, double(sent) / double(total));
    };

    std::optional<QString> error;
    try {
        co_await postUploadBody(m_deps.uploadClient,
                                peerUrlWithQuery(ApiRoute::upload, target, query), post);
        if (progress)
            progress->setProgress(sessionId, fileId, 1.0);
    } catch (const std::exception& e) {
        if (!isSessionActive(sessionId))
            co_return false;
        error = describeSendError(e);
        log(QStringLiteral("[TCP] Error while uploading %1: %2").arg(file.file.fileName, *error));
    }
    if (!isSessionActive(sessionId))
        co_return false;
    updateSendSession(sessionId, [&](SendSessionState s) -> std::optional<SendSessionState> {
        if (auto* f = s.file(fileId)) {
            f->status = error ? FileStatus::failed : FileStatus::finished;
            f->errorMessage = error;
        }
        return s;
    });
    co_return error.has_value();
}

QCoro::Task<> SendSessions::sendCaptureFailed(QString captureId, QString pairId, Device target) {
    NotifyDto notify{pairId, -1, captureId};
    log(QStringLiteral("[TCP] Sending /NOTIFY:%1 to %2, %3").arg(-1).arg(target.alias, target.ip));
    auto cancelToken = makeLaterDeleted<CancelToken>();
    m_deps.registry->expectFingerprint(target.fingerprint, target.ip, target.port);
    try {
        PostRequest post = PostRequest::withJson(toJson(notify));
        post.cancelToken = cancelToken;
        co_await m_deps.longClient->post(peerUrlWithQuery(ApiRoute::notify, target), post);
    } catch (const std::exception& e) {
        log(QStringLiteral("[TCP] Error /NOTIFY %1: %2").arg(target.alias, describeSendError(e)));
    }
}

} // namespace gp
