#pragma once
// The receive session the server holds while a peer sends files to this device.

#include "foundation/models/device.h"
#include "peer_link/messages/file_dto.h"

#include <memory>

namespace gp {

// One announced file of a receive session.
struct ReceivingFile {
    FileDto file;
    FileStatus status = FileStatus::queue;
    // Issued at pre-upload; cleared when an upload with it passes its checks, so it serves once.
    std::optional<QString> token;
    std::optional<QString> desiredName;
    // The final path reserved when the upload began; cleared when the file fails.
    std::optional<QString> path;
    std::optional<QString> errorMessage;

    bool operator==(const ReceivingFile&) const = default;

    static constexpr const char* typeName = "ReceivingFile";
    static auto fields() {
        return std::make_tuple(
            field("file", &ReceivingFile::file), field("status", &ReceivingFile::status),
            field("token", &ReceivingFile::token),
            field("desiredName", &ReceivingFile::desiredName), field("path", &ReceivingFile::path),
            field("errorMessage", &ReceivingFile::errorMessage));
    }
};

// The single-listener answer channel a new session carries until it starts sending. Nothing
// in this system writes or reads it; it marks the session as not yet accepted.
struct SessionAnswerChannel {
    std::optional<bool> answer;
};
using SessionAnswerChannelPtr = std::shared_ptr<SessionAnswerChannel>;

template <> struct JsonCodec<SessionAnswerChannelPtr> {
    static Json toJson(const SessionAnswerChannelPtr&) { return nullptr; }
    static SessionAnswerChannelPtr fromJson(const Json&) { return nullptr; }
    static QString toText(const SessionAnswerChannelPtr& v) {
        return v ? QStringLiteral("SessionAnswerChannel") : QStringLiteral("null");
    }
};

struct ReceiveSessionState {
    QString sessionId;
    SessionStatus status = SessionStatus::waiting;
    Device sender;
    // By file id.
    QMap<QString, ReceivingFile> files;
    std::optional<qint64> startTime; // milliseconds since the epoch
    std::optional<qint64> endTime;
    QString destinationDirectory;
    SessionAnswerChannelPtr responseHandler;

    bool operator==(const ReceiveSessionState&) const = default;

    static constexpr const char* typeName = "ReceiveSessionState";
    static auto fields() {
        return std::make_tuple(
            field("sessionId", &ReceiveSessionState::sessionId),
            field("status", &ReceiveSessionState::status),
            field("sender", &ReceiveSessionState::sender),
            field("files", &ReceiveSessionState::files),
            field("startTime", &ReceiveSessionState::startTime),
            field("endTime", &ReceiveSessionState::endTime),
            field("destinationDirectory", &ReceiveSessionState::destinationDirectory),
            field("responseHandler", &ReceiveSessionState::responseHandler));
    }
};

} // namespace gp
