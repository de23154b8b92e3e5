#pragma once
// The sending end of a transfer session and its files.

#include "foundation/models/device.h"
#include "peer_link/client/cancel_token.h"
#include "peer_link/messages/file_dto.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace gp {

// A local file handed to a send session.
struct CrossFile {
    QString name;
    FileType fileType = FileType::other;
    qint64 size = 0;
    std::optional<QByteArray> thumbnail;
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
    std::optional<DateTime> timestamp;
    std::optional<QString> fingerprint;
    std::optional<QString> alias;

    bool operator==(const CrossFile&) const = default;
    QString toString() const;
};

struct SendingFile {
    FileDto file;
    FileStatus status = FileStatus::queue;
    std::optional<QString> token;
    std::optional<QByteArray> thumbnail;
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
    std::optional<QString> errorMessage;

    bool operator==(const SendingFile&) const = default;
    QString toString() const;
};

struct SendSessionState {
    QString sessionId;
    std::optional<QString> remoteSessionId;
    SessionStatus status = SessionStatus::waiting;
    Device target;
    QList<SendingFile> files;        // in the order they were offered; ids are unique
    std::optional<qint64> startTime; // ms since the epoch
    std::optional<qint64> endTime;
    std::shared_ptr<CancelToken> cancelToken;
    std::optional<QString> errorMessage;

    bool operator==(const SendSessionState&) const = default;
    QString toString() const;

    const SendingFile* file(const QString& fileId) const;
    SendingFile* file(const QString& fileId);
};

// How many uploads may run at once and whether large pieces are read.
struct TransferProfile {
    int maxParallel;
    bool largeChunks;
    bool operator==(const TransferProfile&) const = default;
};

inline constexpr qint64 kMiB = 1024 * 1024;

// (4, large) from a desktop to anything but a phone; (3, small) otherwise.
TransferProfile transferProfileFor(const Device& target, bool thisIsDesktop);
// How many workers upload files of these sizes.
int parallelUploadCount(const TransferProfile& profile, const QList<qint64>& sizes);
// The smallest piece read from disk at a time.
qint64 minimumChunkSize(const TransferProfile& profile, qint64 fileSize);

} // namespace gp
