#pragma once
// A failed peer request: the reply's status and body for statuses outside 200-299, or the kind
// of failure that ended it before an answer.

#include "foundation/app_error.h"

#include <QByteArray>

#include <exception>
#include <optional>

namespace gp {

class HttpError : public AppError {
public:
    enum class Kind {
        status,      // the peer answered with a status outside 200-299
        connection,  // the connection could not be made (refused, unreachable, reset early)
        timeout,     // a connect, send or receive time-out
        certificate, // the peer's certificate was refused or the TLS handshake failed
        canceled,    // cancelled by its token
        other,       // any other failure of the request or of its answer
    };

    HttpError(Kind kind, const QString& message, std::optional<int> status = std::nullopt,
              QByteArray body = {})
        : AppError(message), m_kind(kind), m_status(status), m_body(std::move(body)) {}

    Kind kind() const { return m_kind; }
    std::optional<int> status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    bool isStatus(int status) const { return m_kind == Kind::status && m_status == status; }

private:
    Kind m_kind;
    std::optional<int> m_status;
    QByteArray m_body;
};

// The text of a failure for log lines and notices: "[<status>] <message>" (or
// "[<status>/<code>] <message>") for an answer with an error status, whose message and code
// come from a JSON body {"message": ..., "code": ...} or else are the body itself; the
// failure's own text for anything else.
QString describeHttpError(const std::exception& error);

// The text of a request ended because its answer's body exceeds `limit` bytes.
QString answerTooLarge(qint64 limit);

} // namespace gp
