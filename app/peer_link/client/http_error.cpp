/*
 * Turns a failed request into text to show or log, preferring the message and code in a peer's
 * JSON error body.
 */
#include "peer_link/client/http_error.h"

#include "foundation/logging/peer_field.h"
#include "foundation/models/json_mapping.h"

namespace gp {

QString describeHttpError(const std::exception& error) {
    const auto* http = dynamic_cast<const HttpError*>(&error);
    // Past this check a status is present, which the dereference below relies on.
    if (!http || http->kind() != HttpError::Kind::status || !http->status())
        return errorText(error);

    QString message = QString::fromUtf8(http->body());
    std::optional<QString> code;
    // With exceptions off, a body that is not JSON parses to a discarded value, which is no
    // object, so the raw body stays the message.
    const Json body = Json::parse(http->body().toStdString(), nullptr, false);
    if (body.is_object()) {
        const auto m = body.find("message");
        if (m != body.end() && m->is_string()) {
            message = QString::fromStdString(m->get<std::string>());
            // A code counts only beside a string message: {"code":"x"} alone is shown as the raw
            // body.
            const auto c = body.find("code");
            if (c != body.end() && c->is_string())
                code = QString::fromStdString(c->get<std::string>());
        }
    }
    QString head = QString::number(*http->status());
    if (code)
        head += QLatin1Char('/') + *code;
    // Shown in notices and log lines alike: the peer chose these texts.
    return QLatin1Char('[') + loggedPeerField(head) + QLatin1String("] ") +
           loggedPeerField(message);
}

QString answerTooLarge(qint64 limit) {
    return QStringLiteral("Answer larger than %1 bytes").arg(limit);
}

} // namespace gp
