#include "peer_link/server/http_message.h"

#include "foundation/async.h"

namespace gp {

RequestBody::RequestBody(qint64 limit, std::optional<qint64> declaredLength)
    : m_limit(limit), m_declared(declaredLength) {}

QCoro::Task<std::optional<QByteArray>> RequestBody::next() {
    while (true) {
        if (m_tooLarge)
            throw BodyTooLargeError();
        if (!m_chunks.isEmpty()) {
            QByteArray chunk = m_chunks.takeFirst();
            m_buffered -= chunk.size();
            emit wantsMore();
            co_return chunk;
        }
        if (m_failure)
            throw AppError(*m_failure);
        if (m_canceled)
            throw AppError(QStringLiteral("Request body canceled"));
        if (m_complete)
            co_return std::nullopt;
        emit wantsMore();
        // From the event loop, never inside the connection's parsing that emitted it.
        co_await signalFromEventLoop(this, &RequestBody::changed);
    }
}

void RequestBody::cancel() {
    if (m_complete && m_chunks.isEmpty())
        return;
    m_canceled = true;
    m_buffered = 0;
    m_chunks.clear();
    emit changed();
}

bool RequestBody::wantsData() const {
    return !m_complete && !m_tooLarge && !m_canceled && !m_failure;
}

void RequestBody::append(QByteArray chunk) {
    if (chunk.isEmpty() || !wantsData())
        return;
    m_received += chunk.size();
    m_buffered += chunk.size();
    m_chunks.push_back(std::move(chunk));
    emit changed();
}

void RequestBody::finish() {
    m_complete = true;
    emit changed();
}

void RequestBody::fail(const QString& reason) {
    if (m_complete || m_failure)
        return;
    m_failure = reason;
    emit changed();
}

void RequestBody::markTooLarge() {
    m_tooLarge = true;
    m_chunks.clear();
    m_buffered = 0;
    emit changed();
}

QByteArray HttpRequest::header(const QByteArray& lowerCaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerCaseName)
            return value;
    return {};
}

std::optional<QString> HttpRequest::queryValue(const QString& key) const {
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

HttpReply plainTextReply(int status, const QString& text) {
    return {status, {{"content-type", "text/plain; charset=utf-8"}}, text.toUtf8()};
}

} // namespace gp
