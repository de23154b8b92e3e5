#pragma once
// The two senders the bench compares: the app's own send session, driven in this process, and
// curl posting the same file into the same receiving route.

#include "foundation/logging/network_log.h"
#include "foundation/models/device.h"
#include "peer_link/client/http_client.h"
#include "peer_link/sessions/progress/progress_notifier.h"
#include "peer_link/sessions/send/send_sessions.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace bench {

struct UploadOutcome {
    bool ok = false;
    QString error;
    double uploadSeconds = 0;  // the upload request alone
    double sessionSeconds = 0; // pre-upload and upload
};

class OwnSender {
public:
    OwnSender(const QByteArray& certificatePem, const QByteArray& privateKeyPem);
    // One session of one file to `target`, announced with `pairId`.
    QCoro::Task<UploadOutcome> send(QString path, QString pairId, gp::Device target);

private:
    std::shared_ptr<gp::FingerprintRegistry> m_registry;
    gp::ProgressNotifier m_progress;
    gp::NetworkLogNotifier m_networkLog;
    std::unique_ptr<gp::SendSessions> m_sessions;
    int m_sessionCount = 0;
};

class CurlSender {
public:
    // curl presents this certificate and key and connects from `sourceIp` (on loopback).
    CurlSender(QString certificatePemPath, QString keyPemPath, QString sourceIp, QString workDir);
    QCoro::Task<UploadOutcome> send(QString path, QString pairId, QString host, int port);
    // A WebDAV PUT of the file; ok only on 201 or 204.
    QCoro::Task<UploadOutcome> put(QString path, QString url);
    // Each address has its own allowance of the receiver's transfer rate limit.
    void setSourceIp(QString sourceIp) { m_sourceIp = std::move(sourceIp); }

private:
    struct Result {
        int status = -1;
        double seconds = 0;
        QByteArray body;
        QString error;
    };
    QCoro::Task<Result> run(QStringList arguments, QString url);
    QCoro::Task<Result> post(QString url, QByteArray json);

    QString m_certificate;
    QString m_key;
    QString m_sourceIp;
    QString m_workDir;
};

} // namespace bench
