// The three route handlers of the receive session.

#include "foundation/ids/uuid.h"
#include "gallery/store/gallery_paths.h"
#include "foundation/files/file_saver.h"
#include "foundation/files/upload_errors.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/server/request_ops.h"
#include "peer_link/sessions/receive/capped_upload_stream.h"
#include "peer_link/sessions/receive/receive_sessions.h"
#include "peer_link/sessions/receive/received_upload.h"

#include <QFileInfo>

#include <algorithm>

namespace gp {

namespace {

using Session = ReceiveSessions::Session;

// Whether the request came from the device whose certificate has this fingerprint.
bool presentedBy(const HttpRequest& request, const QString& fingerprint) {
    // A record with an empty fingerprint matches no request, and neither does a request without a
    // client certificate. Letter case is ignored because the fingerprints are hex text.
    return request.clientFingerprint && !fingerprint.isEmpty() &&
           request.clientFingerprint->compare(fingerprint, Qt::CaseInsensitive) == 0;
}

// No file in queue or sending any more: the session is complete.
bool completeIfDone(ReceiveSessionState& session, qint64 now) {
    // Changes only the session it is given, so the caller still has to store it. Files finished
    // and failed give finishedWithErrors; files finished and queue return false and leave status
    // and end time as they were.
    bool failed = false;
    for (const auto& file : session.files) {
        if (file.status == FileStatus::queue || file.status == FileStatus::sending)
            return false;
        failed = failed || file.status == FileStatus::failed;
    }
    session.status = failed ? SessionStatus::finishedWithErrors : SessionStatus::finished;
    session.endTime = now;
    return true;
}

// Guards the steps that run after an upload's body was read, when the session may have been
// cancelled or replaced meanwhile. The contains check matters too: the callers then use
// files[fileId], which would insert an empty file for an unknown id.
bool holdsSendingFile(const Session& session, const QString& sessionId, const QString& fileId) {
    return session && session->sessionId == sessionId &&
           session->status == SessionStatus::sending && session->files.contains(fileId);
}

} // namespace

// --- pre-upload ---------------------------------------------------------------------------

QCoro::Task<HttpReply> ReceiveSessions::handlePreUpload(RequestPtr request) {
    const QString ip = remoteIp(*request);
    if (!m_transferLimiter.allow(ip))
        co_return jsonReply(429, QStringLiteral("Too many requests"));
    log(QStringLiteral("[TCP] Received /PRE-UPLOAD from %1").arg(ip));
    // Only an early refusal that spares reading the body. The waits below let other work run, so
    // the create step asks again before it takes the slot.
    if (currentSession())
        co_return jsonReply(409, QStringLiteral("Blocked by another session"));

    const auto text = co_await readBodyLimited(request, kPreUploadBodyLimit);
    if (!text)
        co_return jsonReply(413, QStringLiteral("Request body too large"));
    const auto dto = decodeJsonBody<PrepareUploadRequestDto>(*text);
    if (!dto)
        co_return jsonReply(400, QStringLiteral("Request body malformed"));

    // The request's pairId is matched against the record's own id. The record's pairId field only
    // has to be present, which tells a paired device from one that is merely saved.
    std::optional<FavoriteDevice> peer;
    for (const auto& favorite : m_services.favorites()) {
        if (favorite.id == dto->pairId) {
            peer = favorite;
            break;
        }
    }
    if (!peer || !peer->pairId)
        co_return jsonReply(401, QStringLiteral("Unpaired devices"));
    // A pairing id proves the pairing only together with the paired device's certificate.
    if (!presentedBy(*request, peer->fingerprint))
        co_return jsonReply(
            403, QStringLiteral("The client certificate does not belong to the named device"));
    // A desktop sends only what this device asked it for: a screenshot answers a capture
    // request. A session that answers none is refused before it takes the only slot.
    if (!m_services.captureAwaited || !m_services.captureAwaited(peer->id)) {
        log(QStringLiteral("[TCP] Refusing /PRE-UPLOAD from %1, %2: no screenshot was asked of it")
                .arg(peer->alias, ip));
        co_return jsonReply(403, QStringLiteral("No capture requested"));
    }
    // Beyond being a bad request, an empty list would make a successful issue step look like a
    // failed one: an empty token map is how that step reports that the session is gone.
    if (dto->files.isEmpty())
        co_return jsonReply(400, QStringLiteral("Request must contain at least one file"));
    if (dto->files.size() > kMaxSessionFiles)
        co_return jsonReply(413, QStringLiteral("Too many files"));
    // Sizes come from the peer, so each is clamped before it is added. A negative size counts as 0
    // and cannot lower the sum: -5 and 10 give 10. A huge one counts as one byte over the limit,
    // which is enough to be refused without the sum running towards overflow.
    qint64 announced = 0;
    for (const auto& descriptor : dto->files)
        announced += std::clamp<qint64>(descriptor.size, 0, kMaxSessionBytes + 1);
    if (announced > kMaxSessionBytes)
        co_return jsonReply(413, QStringLiteral("Files too large"));
    if (!withinPeerShare(peer->fingerprint, int(dto->files.size()), announced)) {
        log(QStringLiteral("[TCP] Refusing /PRE-UPLOAD from %1, %2: its sessions would bring more "
                           "than %3 files or %4 MiB within %5 minutes")
                .arg(peer->alias, ip)
                .arg(kMaxPeerFiles)
                .arg(kMaxPeerBytes >> 20)
                .arg(kPeerWindow.count()));
        co_return jsonReply(413, QStringLiteral("Too many files"));
    }

    // The session is stored in two steps: first as waiting, which takes the slot, then as sending,
    // once its files have tokens. In between, handleCancel accepts a cancel without the session
    // id, since the sender has not been told it yet.
    ReceiveSessionState created;
    created.sessionId = newRandomId();
    created.status = SessionStatus::waiting;
    created.sender.ip = ip;
    created.sender.port = peer->port;
    created.sender.fingerprint = peer->fingerprint;
    created.sender.alias = peer->alias;
    created.sender.deviceModel = peer->deviceModel;
    created.sender.deviceType = peer->deviceType;
    created.destinationDirectory = m_services.storageFolder();
    created.responseHandler = std::make_shared<SessionAnswerChannel>();
    // Keyed by the descriptor's own id: two descriptors with one id make one file, the later.
    QMap<QString, QString> accepted;
    for (const auto& descriptor : dto->files) {
        ReceivingFile file;
        file.file = descriptor;
        created.files.insert(descriptor.id, file);
        accepted.insert(descriptor.id, descriptor.fileName);
    }
    const QString sessionId = created.sessionId;

    // This lambda is itself a coroutine, so its captures live in the function object and not in
    // the coroutine's frame. The object therefore has to last until the task ends, which is why it
    // is moved into runSessionStep.
    std::function<QCoro::Task<bool>(Session)> create =
        [this, created](Session current) -> QCoro::Task<bool> {
        if (current)
            co_return false;
        storeSession(created);
        co_return true;
    };
    if (!co_await runSessionStep<bool>(std::move(create)))
        co_return jsonReply(409, QStringLiteral("Blocked by another session"));

    std::function<QCoro::Task<QMap<QString, QString>>(Session)> issue =
        [this, sessionId, accepted](Session current) -> QCoro::Task<QMap<QString, QString>> {
        QMap<QString, QString> tokens;
        // A cancel may have cleared the slot since the create step, or another session may hold it
        // now. Comparing the ids keeps tokens from being issued into a session that is not this
        // one.
        if (!current || current->sessionId != sessionId)
            co_return tokens;
        // Each file gets its own token, kept in the session and returned to the sender under the
        // same file id. checkUpload later compares the two.
        for (auto it = current->files.begin(); it != current->files.end(); ++it) {
            it->status = FileStatus::queue;
            it->token = newRandomId();
            it->desiredName = accepted.value(it.key());
            tokens.insert(it.key(), *it->token);
        }
        current->status = SessionStatus::sending;
        current->responseHandler = nullptr;
        storeSession(current);
        co_return tokens;
    };
    const QMap<QString, QString> tokens =
        co_await runSessionStep<QMap<QString, QString>>(std::move(issue));
    // At least one file was announced, so no tokens can only mean that the session was lost. The
    // cancel names this session's id, to clear what may be left of it.
    if (tokens.isEmpty()) {
        std::optional<QString> id = sessionId;
        co_await cancelReceiveSession(std::move(id));
        co_return jsonReply(409, QStringLiteral("Blocked by another session"));
    }

    // Booked only once the tokens are issued, so a refused request uses up nothing of the peer's
    // share. The key is in lower case, as in withinPeerShare; otherwise the sum there would miss
    // this entry. Two descriptors with one id count as two files here, as they do in the limits
    // above.
    m_peerShares[peer->fingerprint.toLower()].append(
        AdmittedShare{m_services.now(), int(dto->files.size()), announced});
    touchSessionWatch(sessionId);
    // The deadline grows with the announced bytes: the base, plus one second for each full
    // kMinimumSessionRate bytes. The integer division drops a partial second, and a session that
    // announces 0 bytes gets the base alone.
    m_sessionDeadline = m_services.now().addSecs(
        std::chrono::seconds(kSessionTimeBase).count() + announced / kMinimumSessionRate);
    // The screenshot that this device asked the sender for is on its way.
    if (m_services.uploadArriving)
        m_services.uploadArriving(peer->id);
    log(QStringLiteral("[TCP] Confirming upload from %1, %2 of %3")
            .arg(peer->alias, ip, QStringList(accepted.values()).join(QStringLiteral(", "))));
    const PrepareUploadResponseDto response{sessionId, tokens};
    co_return jsonReply(200, std::nullopt, std::nullopt, toJson(response));
}

bool ReceiveSessions::withinPeerShare(const QString& fingerprint, int files, qint64 bytes) {
    const DateTime now = m_services.now();
    // The window slides with the clock. A share admitted exactly at its start still counts,
    // because only those strictly older are removed.
    const DateTime since =
        now.addSecs(-std::chrono::duration_cast<std::chrono::seconds>(kPeerWindow).count());
    // Every peer's old shares go, so that the table holds only the last window's sessions.
    for (auto it = m_peerShares.begin(); it != m_peerShares.end();) {
        it->removeIf([&](const AdmittedShare& share) { return share.at < since; });
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = it->isEmpty() ? m_peerShares.erase(it) : std::next(it);
    }
    const QString key = fingerprint.toLower();
    int filesBefore = 0;
    qint64 bytesBefore = 0;
    // A peer with no entry gives an empty list, so its first session is judged by its own numbers
    // alone.
    for (const AdmittedShare& share : m_peerShares.value(key)) {
        filesBefore += share.files;
        bytesBefore += share.bytes;
    }
    // Both bounds are inclusive: a session that brings the peer to exactly kMaxPeerFiles is
    // admitted, one more file is refused.
    return filesBefore + files <= kMaxPeerFiles && bytesBefore + bytes <= kMaxPeerBytes;
}

// --- upload -------------------------------------------------------------------------------

QCoro::Task<UploadTarget> ReceiveSessions::checkUpload(Session current, QString ip,
                                                       QString fileId, QString token,
                                                       QString sessionId) {
    // Refusals are returned as values and not thrown: handleUpload turns them into replies
    // directly, without the failure handling that would mark a file as failed. Nothing in the
    // session changes until the checks have passed.
    const auto reject = [](int status, QString message, QString code) {
        UploadTarget target;
        target.rejection = UploadRejection{status, std::move(message), std::move(code)};
        return target;
    };
    const QString invalid = QStringLiteral("SESSION_INVALID");
    if (!current)
        co_return reject(409, QStringLiteral("No session"), invalid);
    if (ip != current->sender.ip)
        co_return reject(403, QStringLiteral("Invalid IP address: %1").arg(ip), invalid);
    if (current->status != SessionStatus::sending)
        co_return reject(409, QStringLiteral("Recipient is in wrong state"), invalid);
    if (sessionId != current->sessionId)
        co_return reject(403, QStringLiteral("Invalid session id"), invalid);
    // An unknown file, a wrong token and a token already used get the same answer. The token is
    // reset below once an upload is admitted, so a second upload of the same file ends here with
    // 403.
    const auto found = current->files.constFind(fileId);
    if (found == current->files.cend() || !found->token || *found->token != token)
        co_return reject(403, QStringLiteral("Invalid token"), QStringLiteral("TOKEN_INVALID"));

    // Names are reserved from two sources. The gallery knows the stored items; the session's files
    // know the paths promised to uploads still running, whose bytes lie under a temporary name and
    // so do not yet show at the final one.
    QSet<QString> reserved =
        galleryItemPaths(current->destinationDirectory, m_services.gallery().state());
    for (const auto& file : current->files)
        if (file.path)
            reserved.insert(*file.path);
    // A folder that an earlier file's name created never blocks this name: it counts as taken.
    const QString desiredName = found->desiredName.value_or(found->file.fileName);
    QString path;
    std::optional<QString> reserveFailure;
    try {
        // Each round that hits a folder adds its path to the reserved set, so the next round has
        // to come up with another name. If the folder "a" exists and a file wants the name "a",
        // the first result is rejected and a later one is taken.
        for (;;) {
            path = co_await uniqueSessionFilePath(desiredName, current->destinationDirectory,
                                                  reserved);
            if (!QFileInfo(path).isDir())
                break;
            reserved.insert(path);
        }
    } catch (const std::exception& e) {
        reserveFailure = errorText(e);
    }

    // The file is copied out before files[fileId] is used for writing: that non-const access may
    // detach the shared map, and the found iterator is not used after it.
    UploadTarget target;
    target.sessionId = current->sessionId;
    target.file = *found;
    target.path = path;
    target.destinationDirectory = current->destinationDirectory;
    target.sender = current->sender;

    ReceivingFile& stored = current->files[fileId];
    if (reserveFailure) {
        // No name, no file: it fails at once instead of holding its session until the watch.
        stored.status = FileStatus::failed;
        stored.token.reset();
        stored.errorMessage = reserveFailure;
        // Set only when this was the last open file. handleUpload then hands the completed session
        // to scheduleSessionFinish, since no other upload would do so.
        if (completeIfDone(*current, nowMillis()))
            target.completed = current;
        storeSession(current);
        target.reserveFailure = reserveFailure;
        co_return target;
    }
    // Storing the path together with the sending status is what reserves the name: the next
    // checkUpload finds it among the session's files. The start time is set by the first upload
    // only, so it marks the start of the whole session.
    stored.status = FileStatus::sending;
    stored.token.reset();
    stored.path = path;
    if (!current->startTime)
        current->startTime = nowMillis();
    storeSession(current);
    touchSessionWatch(current->sessionId);
    co_return target;
}

QCoro::Task<HttpReply> ReceiveSessions::handleUpload(RequestPtr request) {
    const QString ip = remoteIp(*request);
    log(QStringLiteral("[TCP] Received /UPLOAD from %1").arg(ip));
    const auto fileId = request->queryValue(QStringLiteral("fileId"));
    const auto token = request->queryValue(QStringLiteral("token"));
    const auto sessionId = request->queryValue(QStringLiteral("sessionId"));
    if (!fileId || !token || !sessionId)
        co_return jsonReply(400, QStringLiteral("Missing parameters"), QStringLiteral("BAD_REQUEST"));

    // checkUpload takes its arguments by value, so its task holds its own copies. This lambda is
    // no coroutine and only passes the captures on.
    std::function<QCoro::Task<UploadTarget>(Session)> check =
        [this, ip, fileId = *fileId, token = *token, sessionId = *sessionId](Session current) {
            return checkUpload(std::move(current), ip, fileId, token, sessionId);
        };
    const UploadTarget target = co_await runSessionStep<UploadTarget>(std::move(check));
    if (target.rejection)
        co_return jsonReply(target.rejection->status, target.rejection->message,
                            target.rejection->code);

    const FileDto& descriptor = target.file.file;
    if (target.reserveFailure) {
        log(QStringLiteral("[TCP] Failed to save file %1: %2")
                .arg(descriptor.fileName, *target.reserveFailure));
        scheduleSessionFinish(target.completed);
        co_return plainTextReply(500, QStringLiteral("Internal Server Error"));
    }
    const QString id = target.sessionId;
    const QString temporary = temporaryUploadPath(target.path);
    // co_await is not allowed inside a catch block. The exception is therefore kept here, and the
    // cleanup that has to wait runs after the block.
    std::exception_ptr error;
    // Tells the cleanup which side of the move a failure came from. Before it only the temporary
    // file exists; after it the final file has to go too, and the session may already count as
    // finished.
    bool stored = false;
    try {
        log(QStringLiteral("[TCP] Saving %1 to %2").arg(descriptor.fileName, temporary));
        // A body that declares more than was announced is refused before a byte is written.
        if (request->body && request->body->declaredLength() &&
            *request->body->declaredLength() > descriptor.size) {
            // The throw lands in the catch below, so this refusal also marks the file as failed
            // and lets the session end. A declared length below the announced size passes here and
            // is caught after writing.
            request->body->cancel();
            throwSizeMismatch(descriptor.size, *request->body->declaredLength());
        }
        CappedUploadStream stream(request->body, descriptor.size);
        // Looks at the live session on each call and not at a copy, so a cancel during the upload
        // is noticed. A different session in the slot counts as cancelled too, because the id no
        // longer matches.
        std::function<bool()> isCanceled = [this, id] {
            const Session current = currentSession();
            return !(current && current->sessionId == id &&
                     current->status == SessionStatus::sending);
        };
        std::function<void(qint64)> onProgress = [this, id, fileId = descriptor.id,
                                                  size = descriptor.size](qint64 written) {
            touchSessionWatch(id);
            // Avoids dividing by zero. An empty file reports no fraction while it is written and
            // is set to 1.0 once stored; 50 of 200 bytes report 0.25.
            if (size > 0)
                m_services.progress().setProgress(id, fileId,
                                                  double(written) / double(size));
        };
        MonotonicClock clock = steadyClock();
        const qint64 written =
            co_await writeUploadStream(temporary, isCanceled, onProgress, stream, clock);
        // The capped stream stops only a body that is too long. One that ends early shows up here:
        // 60 bytes written of 100 announced fail with "expected 100, got 60".
        if (written != descriptor.size)
            throwSizeMismatch(descriptor.size, written);
        // Runs while the data still has its temporary name, so a failure thrown here leaves
        // nothing at the final path.
        checkReceivedImage(temporary, target.path);

        std::function<QCoro::Task<Session>(Session)> finish =
            [this, id, fileId = *fileId, temporary, path = target.path](Session current) {
                return finishUpload(std::move(current), id, fileId, temporary, path);
            };
        const Session finished = co_await runSessionStep<Session>(std::move(finish));
        stored = true;

        AddGalleryItemAction add{receivedGalleryItem(target, m_services.now())};
        // The gallery comes after the finish step, because the item needs a file at its final
        // path. If this throws, failUpload takes the finished status back.
        co_await m_services.gallery().dispatch(std::move(add));
        log(QStringLiteral("[TCP] %1 saved and added to Gallery").arg(descriptor.fileName));

        m_services.progress().setProgress(id, descriptor.id, 1.0);
        scheduleSessionFinish(finished);
        co_return jsonReply(200);
    } catch (...) {
        error = std::current_exception();
    }

    const UploadFailure failure = describeUploadFailure(error, target.destinationDirectory);
    if (failure.outOfSpace)
        m_outOfSpace.insert(id);
    // After a successful move nothing is left under this name, which the call allows for.
    co_await deleteFileIfExists(temporary);
    // Stored but not listed, the file would lie in the folder for good, out of the user's reach.
    if (stored)
        co_await deleteFileIfExists(target.path);
    std::function<QCoro::Task<Session>(Session)> fail =
        [this, id, fileId = *fileId, message = failure.message, stored](Session current) {
            return failUpload(std::move(current), id, fileId, message, stored);
        };
    const Session finished = co_await runSessionStep<Session>(std::move(fail));
    log(QStringLiteral("[TCP] Failed to save file %1: %2")
            .arg(descriptor.fileName, failure.message));
    scheduleSessionFinish(finished);
    co_return jsonReply(failure.status, failure.replyMessage, failure.code);
}

QCoro::Task<ReceiveSessions::Session>
ReceiveSessions::finishUpload(Session current, QString sessionId, QString fileId,
                              QString temporaryPath, QString finalPath) {
    // Throws instead of returning, so that handleUpload's catch removes the temporary file. The
    // writer's own cancel test is not enough: a cancel can arrive after the last chunk was
    // written. Testing before the move keeps the file of a session cancelled by then out of the
    // destination folder.
    if (!holdsSendingFile(current, sessionId, fileId))
        throw SessionInvalidException();
    co_await moveIntoPlace(temporaryPath, finalPath);
    ReceivingFile& file = current->files[fileId];
    file.status = FileStatus::finished;
    file.path = finalPath;
    file.errorMessage.reset();
    const bool done = completeIfDone(*current, nowMillis());
    storeSession(current);
    // The session is returned only when this file completed it; otherwise the caller gets nothing
    // to finish.
    co_return done ? current : std::nullopt;
}

QCoro::Task<ReceiveSessions::Session> ReceiveSessions::failUpload(Session current,
                                                                  QString sessionId, QString fileId,
                                                                  QString message, bool stored) {
    // A stored file's finish step may have completed the session already.
    const bool completed = stored && current && current->sessionId == sessionId &&
                           current->files.contains(fileId) &&
                           (current->status == SessionStatus::finished ||
                            current->status == SessionStatus::finishedWithErrors);
    // Take a session of one file that was stored, whose gallery entry then failed. Its status is
    // already finished, so holdsSendingFile alone would turn it away and the session would never
    // be handed on to be finished. If other files are still open, the session is still sending and
    // takes the ordinary way.
    if (!completed && !holdsSendingFile(current, sessionId, fileId))
        co_return std::nullopt;
    ReceivingFile& file = current->files[fileId];
    file.status = FileStatus::failed;
    // Dropping the path also frees the name, since checkUpload reserves the paths of the session's
    // files.
    file.path.reset();
    file.errorMessage = message;
    if (completed)
        current->status = SessionStatus::finishedWithErrors;
    // A session completed earlier is returned again: the upload failed before its success path
    // reached scheduleSessionFinish, so the caller has to do it now.
    const bool done = completed || completeIfDone(*current, nowMillis());
    storeSession(current);
    co_return done ? current : std::nullopt;
}

// --- cancel -------------------------------------------------------------------------------

QCoro::Task<HttpReply> ReceiveSessions::handleCancel(RequestPtr request) {
    const QString ip = remoteIp(*request);
    log(QStringLiteral("[TCP] Received /CANCEL from %1").arg(ip));
    const auto sessionId = request->queryValue(QStringLiteral("sessionId"));
    std::function<QCoro::Task<HttpReply>(Session)> cancel =
        [this, ip, sessionId](Session current) -> QCoro::Task<HttpReply> {
        return cancelStep(std::move(current), ip, sessionId);
    };
    co_return co_await runSessionStep<HttpReply>(std::move(cancel));
}

QCoro::Task<HttpReply> ReceiveSessions::cancelStep(Session current, QString ip,
                                                   std::optional<QString> sessionId) {
    const auto noPermission = [] { return jsonReply(403, QStringLiteral("No permission")); };
    // With no receive session open, the peer may mean a transfer going the other way, in which it
    // is the receiver. Only if that cancel finds nothing is the request refused.
    if (!current) {
        if (sessionId && m_services.sendSessions().cancelSendSessionOfReceiver(*sessionId, ip))
            co_return jsonReply(200);
        co_return noPermission();
    }
    if (ip != current->sender.ip)
        co_return noPermission();
    // A session still waiting for its tokens is cancelled without the id.
    if (current->status != SessionStatus::waiting && sessionId != current->sessionId)
        co_return noPermission();
    // A session that has already ended but still holds the slot cannot be cancelled.
    if (current->status != SessionStatus::waiting && current->status != SessionStatus::sending)
        co_return noPermission();
    // Emptying the slot is also what ends a running upload: its isCanceled test finds no session,
    // and finishUpload refuses to move the file. The id can still be read below because current is
    // this step's own copy.
    storeSession(std::nullopt);
    stopSessionWatch(current->sessionId);
    m_services.progress().removeSessionProgress(current->sessionId);
    co_return jsonReply(200);
}

} // namespace gp
