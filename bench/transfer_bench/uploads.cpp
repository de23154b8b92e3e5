/*
 * Sends one file by different routes and times each the same way, so the figures can be compared.
 * OwnSender drives the app's own send session inside this process and follows its state changes;
 * CurlSender starts a curl process for each request, either speaking the same two-step upload or
 * doing a plain PUT. Each route returns an UploadOutcome with the time of the whole session, the
 * time of the upload alone and an error text. The curl routes share fixed file names in the work
 * folder, so one CurlSender must run one request at a time.
 */
#include "uploads.h"

#include "foundation/ids/uuid.h"
#include "peer_link/client/http_clients.h"
#include "peer_link/messages/peer_messages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrlQuery>

#include <QCoro/QCoroProcess>

namespace bench {

using namespace std::chrono_literals;

// The HTTP clients and the sessions share one fingerprint registry. The sessions also get plain
// pointers to the progress and log members, so those must live as long as the sessions do.
OwnSender::OwnSender(const QByteArray& certificatePem, const QByteArray& privateKeyPem)
    : m_registry(std::make_shared<gp::FingerprintRegistry>()) {
    const auto clients =
        gp::buildHttpClients(gp::TlsIdentity::fromPem(certificatePem, privateKeyPem), m_registry);
    m_sessions = std::make_unique<gp::SendSessions>(gp::SendSessions::Dependencies{
        clients.longClient, clients.uploadClient, m_registry, &m_progress, &m_networkLog, true});
}

// Completes when the session is over. The result is judged from the state changes seen on the way,
// because the call itself hands back nothing that is used here.
QCoro::Task<UploadOutcome> OwnSender::send(QString path, QString pairId, gp::Device target) {
    const QFileInfo info(path);
    gp::CrossFile file{
        info.fileName(), gp::fileTypeFromName(info.fileName()), info.size(),  std::nullopt, path,
        std::nullopt,    gp::DateTime::now().toUtc(),           std::nullopt, std::nullopt};
    // The counter keeps ids apart, so the watcher below finds this session and not one from an
    // earlier run.
    const QString sessionId = QStringLiteral("bench-%1").arg(++m_sessionCount);

    // The session leaves the map when it ends; its last recorded form tells how it went.
    std::optional<gp::SendSessionState> last;
    QElapsedTimer session, upload;
    bool uploading = false;
    // The lambda refers to local variables of this coroutine, so it has to be disconnected before
    // they go away.
    const auto watch = QObject::connect(m_sessions.get(), &gp::NotifierBase::stateChanged, [&] {
        const auto it = m_sessions->state().find(sessionId);
        if (it == m_sessions->state().end())
            return;
        last = *it;
        // Only the first change to sending starts the upload clock; later changes, such as
        // progress of the files, must not restart it. The time before it is the preparation.
        if (!uploading && it->status == gp::SessionStatus::sending) {
            uploading = true;
            upload.start();
        }
    });
    session.start();
    QList<gp::CrossFile> files{file};
    co_await m_sessions->startSendSession(std::move(files), pairId, sessionId, target);
    UploadOutcome outcome;
    outcome.sessionSeconds = double(session.nsecsElapsed()) / 1e9;
    // Zero when the session never got as far as sending. Otherwise it runs from the first sending
    // state to the end of the session.
    outcome.uploadSeconds = uploading ? double(upload.nsecsElapsed()) / 1e9 : 0;
    QObject::disconnect(watch);

    // A good session is last seen as sending, with its files finished, before it leaves the map.
    // Any other last status, or no recorded state at all, counts as a failure.
    bool allFinished = last.has_value() && last->status == gp::SessionStatus::sending;
    if (last)
        for (const auto& f : last->files)
            allFinished = allFinished && f.status == gp::FileStatus::finished;
    outcome.ok = allFinished;
    if (!outcome.ok) {
        outcome.error = last ? last->toString() : QStringLiteral("no session was recorded");
        const auto& lines = m_networkLog.state();
        if (!lines.isEmpty())
            outcome.error += QStringLiteral("; last log line: ") + lines.last().log;
    }
    co_return outcome;
}

CurlSender::CurlSender(QString certificatePemPath, QString keyPemPath, QString sourceIp,
                       QString workDir)
    : m_certificate(std::move(certificatePemPath)), m_key(std::move(keyPemPath)),
      m_sourceIp(std::move(sourceIp)), m_workDir(std::move(workDir)) {}

// Runs curl once and gathers its status, time and answer. The body goes to a file, so standard
// output carries only the two values asked for with -w. The certificate check is off with -k,
// while our own certificate is still presented.
QCoro::Task<CurlSender::Result> CurlSender::run(QStringList arguments, QString url) {
    const QString bodyPath = m_workDir + QStringLiteral("/curl-answer");
    QProcess curl;
    // Error text must stay apart, or it would mix with the two numbers parsed below.
    curl.setProcessChannelMode(QProcess::SeparateChannels);
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-sS"), QStringLiteral("-k"), QStringLiteral("--cert"),
                           m_certificate, QStringLiteral("--key"), m_key,
                           QStringLiteral("--interface"), m_sourceIp, QStringLiteral("-o"),
                           bodyPath, QStringLiteral("-w"),
                           QStringLiteral("%{http_code} %{time_total}")} +
                   arguments + QStringList{url});
    Result result;
    auto process = qCoro(curl);
    // Ten minutes for the whole transfer; after that curl is killed and waited for, since a
    // QProcess should not be destroyed while it runs.
    if (!co_await process.waitForFinished(600s)) {
        curl.kill();
        curl.waitForFinished();
        result.error = QStringLiteral("curl did not finish");
        co_return result;
    }
    // For example "200 0.512345" splits into status 200 and 0.512345 seconds.
    const QList<QByteArray> written = curl.readAllStandardOutput().trimmed().split(' ');
    // curl exits with zero even for an HTTP error such as 404, as it is not told to fail on those.
    // This catches only failures of curl itself; the callers judge the status.
    if (curl.exitCode() != 0 || written.size() != 2) {
        result.error = QStringLiteral("curl failed (%1): %2")
                           .arg(curl.exitCode())
                           .arg(QString::fromLocal8Bit(curl.readAllStandardError()).trimmed());
        co_return result;
    }
    result.status = written[0].toInt();
    result.seconds = written[1].toDouble();
    QFile body(bodyPath);
    if (body.open(QIODevice::ReadOnly))
        result.body = body.readAll();
    // Removed so that the next request cannot read this answer as its own if curl writes no body.
    body.remove();
    co_return result;
}

// The JSON goes through a file instead of the command line. A short write counts as a failure, so
// curl is never started with half a request.
QCoro::Task<CurlSender::Result> CurlSender::post(QString url, QByteArray json) {
    const QString requestPath = m_workDir + QStringLiteral("/curl-request.json");
    QFile request(requestPath);
    if (!request.open(QIODevice::WriteOnly) || request.write(json) != json.size()) {
        Result failed;
        failed.error = QStringLiteral("cannot write %1").arg(requestPath);
        co_return failed;
    }
    // Flushes the text before another process reads it.
    request.close();
    QStringList arguments{QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                          QStringLiteral("--data-binary"), QLatin1Char('@') + requestPath};
    Result result = co_await run(std::move(arguments), url);
    request.remove();
    co_return result;
}

// Follows the two steps of the protocol: announce the file, then upload it with the session id and
// token from the answer. Both steps start a curl process of their own, and the session time
// includes both starts.
QCoro::Task<UploadOutcome> CurlSender::send(QString path, QString pairId, QString host, int port) {
    const QFileInfo info(path);
    const QString base = QStringLiteral("https://%1:%2/corvane/remote/").arg(host).arg(port);
    gp::FileDto descriptor;
    descriptor.id = gp::newRandomId();
    descriptor.fileName = info.fileName();
    descriptor.size = info.size();
    descriptor.fileType = gp::fileTypeFromName(info.fileName());
    descriptor.timestamp = gp::DateTime::now().msecsSinceEpoch();
    gp::PrepareUploadRequestDto announce{pairId, {{descriptor.id, descriptor}}};

    UploadOutcome outcome;
    QElapsedTimer session;
    session.start();
    const QString preUploadUrl = base + QStringLiteral("pre-upload");
    const Result prepared = co_await post(preUploadUrl, gp::toJsonText(announce).toUtf8());
    // The message joins the status, the answer body and curl's own error, so it covers a refusal
    // by the receiver as well as a failed connection.
    if (prepared.status != 200) {
        outcome.error = QStringLiteral("pre-upload: %1 %2 %3")
                            .arg(prepared.status)
                            .arg(QString::fromUtf8(prepared.body), prepared.error);
        co_return outcome;
    }
    gp::PrepareUploadResponseDto answer;
    // An answer that cannot be parsed throws; it becomes a failed outcome so that the bench can go
    // on with other transfers.
    try {
        answer = gp::fromJsonText<gp::PrepareUploadResponseDto>(prepared.body);
    } catch (const std::exception& e) {
        outcome.error = QStringLiteral("pre-upload answer: %1").arg(QString::fromUtf8(e.what()));
        co_return outcome;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sessionId"), answer.sessionId);
    query.addQueryItem(QStringLiteral("fileId"), descriptor.id);
    query.addQueryItem(QStringLiteral("token"), answer.files.value(descriptor.id));
    // The leading @ makes curl read the file, and the binary form sends it byte for byte without
    // dropping line breaks.
    QStringList arguments{QStringLiteral("-H"),
                          QStringLiteral("Content-Type: application/octet-stream"),
                          QStringLiteral("--data-binary"), QLatin1Char('@') + path};
    // Encoding in full keeps the address valid whatever the values hold; a space, for one, becomes
    // %20.
    const QString url = base + QStringLiteral("upload?") + query.toString(QUrl::FullyEncoded);
    const Result uploaded = co_await run(std::move(arguments), url);
    outcome.sessionSeconds = double(session.nsecsElapsed()) / 1e9;
    // This is curl's own total, so it includes connecting and the TLS handshake but not the start
    // of the process, which only the session time shows.
    outcome.uploadSeconds = uploaded.seconds;
    outcome.ok = uploaded.status == 200;
    if (!outcome.ok)
        outcome.error = QStringLiteral("upload: %1 %2 %3")
                            .arg(uploaded.status)
                            .arg(QString::fromUtf8(uploaded.body), uploaded.error);
    co_return outcome;
}

// A single request with no announcement, for a server that stores what it is sent. Here the
// session time differs from the upload time mainly by the start and end of curl.
QCoro::Task<UploadOutcome> CurlSender::put(QString path, QString url) {
    QElapsedTimer session;
    session.start();
    QStringList arguments{QStringLiteral("-T"), path};
    const Result stored = co_await run(std::move(arguments), url);
    UploadOutcome outcome;
    outcome.sessionSeconds = double(session.nsecsElapsed()) / 1e9;
    outcome.uploadSeconds = stored.seconds;
    // A PUT answers 201 for a new file and 204 when it replaced an existing one, so repeated runs
    // to the same address count as good.
    outcome.ok = stored.status == 201 || stored.status == 204;
    if (!outcome.ok)
        outcome.error = QStringLiteral("PUT: %1 %2 %3")
                            .arg(stored.status)
                            .arg(QString::fromUtf8(stored.body), stored.error);
    co_return outcome;
}

} // namespace bench
