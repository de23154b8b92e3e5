#pragma once
// The app's shared enumerations with their names (declaration order = index).

#include "foundation/models/enum_names.h"

// moc reads this header through every Q_OBJECT header that includes it, and cannot parse the
// brace-initialised name tables; nothing here is meant for it.
#ifndef Q_MOC_RUN
namespace gp {

enum class DeviceType { android, ios, mac, windows, linux, unknown, thisDevice };
template <> struct EnumInfo<DeviceType> {
    static constexpr const char* typeName = "DeviceType";
    static constexpr std::array names{"android", "ios",     "mac",       "windows",
                                      "linux",   "unknown", "thisDevice"};
    static constexpr DeviceType fallback = DeviceType::unknown;
};

enum class FileType { image, video, audio, pdf, text, apk, other };
template <> struct EnumInfo<FileType> {
    static constexpr const char* typeName = "FileType";
    static constexpr std::array names{"image", "video", "audio", "pdf", "text", "apk", "other"};
    static constexpr FileType fallback = FileType::other;
};

enum class FileStatus { queue, skipped, sending, failed, finished };
template <> struct EnumInfo<FileStatus> {
    static constexpr const char* typeName = "FileStatus";
    static constexpr std::array names{"queue", "skipped", "sending", "failed", "finished"};
};

enum class SessionStatus {
    waiting,
    recipientBusy,
    declined,
    sending,
    finished,
    finishedWithErrors,
    canceledByReceiver
};
template <> struct EnumInfo<SessionStatus> {
    static constexpr const char* typeName = "SessionStatus";
    static constexpr std::array names{"waiting",           "recipientBusy", "declined",
                                      "sending",           "finished",      "finishedWithErrors",
                                      "canceledByReceiver"};
};

enum class HomeTab { capture, gallery, devices, settings, about };
template <> struct EnumInfo<HomeTab> {
    static constexpr const char* typeName = "HomeTab";
    static constexpr std::array names{"capture", "gallery", "devices", "settings", "about"};
};

enum class ApiRoute { info, hello, pair, notify, capture, preUpload, upload, show };
template <> struct EnumInfo<ApiRoute> {
    static constexpr const char* typeName = "ApiRoute";
    static constexpr std::array names{"info",    "hello",     "pair",   "notify",
                                      "capture", "preUpload", "upload", "show"};
};
// The request path of a route, e.g. "/corvane/remote/pre-upload".
QString apiRoutePath(ApiRoute route);
// The server also serves cancel, which the client side never calls.
inline constexpr const char* kCancelRoutePath = "/corvane/remote/cancel";

enum class TrayEntry { open, close };
template <> struct EnumInfo<TrayEntry> {
    static constexpr const char* typeName = "TrayEntry";
    static constexpr std::array names{"open", "close"};
};

// The appearance setting: follow the desktop, or always light or dark.
enum class ThemeMode { system, light, dark };
template <> struct EnumInfo<ThemeMode> {
    static constexpr const char* typeName = "ThemeMode";
    static constexpr std::array names{"system", "light", "dark"};
    static constexpr ThemeMode fallback = ThemeMode::system;
};

inline FileType fileTypeFromJson(const QString& text) {
    return enumFromName<FileType>(text).value_or(FileType::other);
}

// The part after the last ".", lower-cased; empty when the name holds no ".".
QString fileExtensionOf(const QString& fileName);
FileType fileTypeFromName(const QString& fileName);

} // namespace gp
#endif // Q_MOC_RUN
