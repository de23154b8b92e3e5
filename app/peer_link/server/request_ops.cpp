/*
 * Helpers that build JSON replies, read a request body up to a limit and name the caller's
 * address.
 */
#include "peer_link/server/request_ops.h"

#include <QStringDecoder>

namespace gp {

HttpReply jsonReply(int status, std::optional<QString> message, std::optional<QString> code,
                    std::optional<Json> body) {
    // A message wins over a body, and a code given without a message is dropped.
    Json out;
    if (message) {
        out = Json::object();
        out["message"] = message->toStdString();
        if (code)
            out["code"] = code->toStdString();
    } else {
        out = body ? std::move(*body) : Json::object();
    }
    return {status, {{"content-type", "application/json"}}, QByteArray::fromStdString(out.dump())};
}

QCoro::Task<std::optional<QString>> readBodyLimited(RequestPtr request, qint64 limit) {
    RequestBody& body = *request->body;
    if (body.declaredLength() && *body.declaredLength() > limit) {
        body.cancel();
        co_return std::nullopt;
    }
    QByteArray bytes;
    try {
        while (auto chunk = co_await body.next()) {
            // Checked before appending, so the buffer never exceeds the limit: with 65000 of 65536
            // bytes read, a chunk of 536 still fits and 537 cancels the body.
            if (chunk->size() > limit - bytes.size()) {
                body.cancel();
                co_return std::nullopt;
            }
            bytes.append(*chunk);
        }
    } catch (const BodyTooLargeError&) {
        co_return std::nullopt;
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    // Decoded only once complete, since a chunk may end inside a multi-byte character.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw AppError(QStringLiteral("Request body is not valid UTF-8"));
    co_return text;
}

QString remoteIp(const HttpRequest& request) {
    bool ok = false;
    const quint32 v4 = request.remoteAddress.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : request.remoteAddress.toString();
}

} // namespace gp
