#pragma once
// The JSON bodies that peers exchange over the server's routes.

#include "foundation/models/device.h"
#include "peer_link/messages/file_dto.h"

namespace gp {

// Body of a pair request and of its approving reply.
struct PairDto {
    RegisterDto info;
    QString pairId;

    bool operator==(const PairDto&) const = default;
    static constexpr const char* typeName = "PairDto";
    static auto fields() {
        return std::make_tuple(field("info", &PairDto::info), field("pairId", &PairDto::pairId));
    }
};

// Body of a capture request. captureMode 1 is the front window, anything else a display.
struct CaptureDto {
    QString pairId;
    QString captureId;
    int captureMode = 0;
    std::optional<int> monitor;
    std::optional<bool> includeCursor;

    bool operator==(const CaptureDto&) const = default;
    bool capturesWindow() const { return captureMode == 1; }
    static constexpr const char* typeName = "CaptureDto";
    static auto fields() {
        return std::make_tuple(
            field("pairId", &CaptureDto::pairId), field("captureId", &CaptureDto::captureId),
            field("captureMode", &CaptureDto::captureMode), field("monitor", &CaptureDto::monitor),
            field("includeCursor", &CaptureDto::includeCursor));
    }
};

// Body of a notify request; code -1 reports a failed capture whose id is the text.
struct NotifyDto {
    QString pairId;
    int code = 0;
    std::optional<QString> text;

    bool operator==(const NotifyDto&) const = default;
    static constexpr const char* typeName = "NotifyDto";
    static auto fields() {
        return std::make_tuple(field("pairId", &NotifyDto::pairId), field("code", &NotifyDto::code),
                               field("text", &NotifyDto::text));
    }
};

// Body of a pre-upload request: the files offered, by file id.
struct PrepareUploadRequestDto {
    QString pairId;
    QMap<QString, FileDto> files;

    bool operator==(const PrepareUploadRequestDto&) const = default;
    static constexpr const char* typeName = "PrepareUploadRequestDto";
    static auto fields() {
        return std::make_tuple(field("pairId", &PrepareUploadRequestDto::pairId),
                               field("files", &PrepareUploadRequestDto::files));
    }
};

// The pre-upload reply: the session id and a token for each accepted file.
struct PrepareUploadResponseDto {
    QString sessionId;
    QMap<QString, QString> files;

    bool operator==(const PrepareUploadResponseDto&) const = default;
    static constexpr const char* typeName = "PrepareUploadResponseDto";
    static auto fields() {
        return std::make_tuple(field("sessionId", &PrepareUploadResponseDto::sessionId),
                               field("files", &PrepareUploadResponseDto::files));
    }
};

} // namespace gp
