#pragma once
// The request operations every route handler uses.

#include "foundation/models/json_mapping.h"
#include "peer_link/server/http_message.h"

namespace gp {

// What the JSON routes read at most.
inline constexpr qint64 kJsonBodyLimit = 65'536;
// A session's file list fits many times over.
inline constexpr qint64 kPreUploadBodyLimit = 1024 * 1024;

// {"message": message[, "code": code]} with a message, else the body, else {}; as
// "application/json" with the keys in their given order.
HttpReply jsonReply(int status, std::optional<QString> message = std::nullopt,
                    std::optional<QString> code = std::nullopt,
                    std::optional<Json> body = std::nullopt);

// The body as text, or nothing when it is larger than the limit (a declared length above it is
// refused without reading). Malformed UTF-8 raises.
QCoro::Task<std::optional<QString>> readBodyLimited(RequestPtr request,
                                                    qint64 limit = kJsonBodyLimit);

// The dotted IPv4 address of the request's peer.
QString remoteIp(const HttpRequest& request);

// The body decoded as T; nothing when it is not JSON, not an object or does not map.
template <class T> std::optional<T> decodeJsonBody(const QString& text) {
    try {
        const Json json = parseJson(text.toUtf8());
        if (!json.is_object())
            return std::nullopt;
        return fromJson<T>(json);
    } catch (const MappingError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

} // namespace gp
