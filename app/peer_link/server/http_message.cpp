/*
 * Passes a request's body from the connection's thread to the handler's coroutine: chunks are
 * queued under a mutex, and a queued signal wakes the reader waiting in next. Backpressure runs
 * the other way: acceptsMore notes that the connection stopped, and taking a chunk then emits
 * wantsMore. Completion, failure, cancellation and excess size are flags under the same mutex. The
 * remaining functions announce a closed connection, look up request values and build text replies.
 */
#include "peer_link/server/http_message.h"

#include "foundation/async.h"

namespace gp {

RequestBody::RequestBody(qint64 limit, std::optional<qint64> declaredLength)
    : m_limit(limit), m_declared(declaredLength) {}

QCoro::Task<std::optional<QByteArray>> RequestBody::next() {
    while (true) {
        std::optional<QByteArray> chunk;
        bool resumeConnection = false;
        {
            QMutexLocker lock(&m_mutex);
            if (m_tooLarge)
                throw BodyTooLargeError();
            // Waiting chunks go out before a failure or the end is reported, so data received
            // before either still reaches the reader.
            if (!m_chunks.isEmpty()) {
                chunk = m_chunks.takeFirst();
                m_buffered -= chunk->size();
                resumeConnection = std::exchange(m_paused, false);
            } else if (m_failure) {
                throw AppError(*m_failure);
            } else if (m_canceled) {
                throw AppError(QStringLiteral("Request body canceled"));
            } else if (m_complete) {
                co_return std::nullopt;
            }
        }
        if (chunk) {
            // Emitted with the mutex released: it is not recursive, and a directly connected slot
            // may call acceptsMore.
            if (resumeConnection)
                emit wantsMore();
            co_return chunk;
        }
        // Connected before this turn of the event loop ends: a change queued since the check
        // above is delivered after it.
        co_await signalFromEventLoop(this, &RequestBody::changed);
    }
}

void RequestBody::notifyReader() {
    if (m_notifyQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, so a change made during the emission queues another. Three
            // appends before this runs give one signal; next then drains the chunks without
            // waiting.
            m_notifyQueued = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

void RequestBody::cancel() {
    {
        QMutexLocker lock(&m_mutex);
        // A complete body with chunks still waiting can be canceled; next then throws instead of
        // reporting a normal end.
        if (m_complete && m_chunks.isEmpty())
            return;
        m_canceled = true;
        m_buffered = 0;
        m_chunks.clear();
    }
    notifyReader();
}

bool RequestBody::wantsDataLocked() const {
    return !m_complete && !m_tooLarge && !m_canceled && !m_failure;
}

bool RequestBody::wantsData() const {
    QMutexLocker lock(&m_mutex);
    return wantsDataLocked();
}

bool RequestBody::acceptsMore(qint64 bound) {
    QMutexLocker lock(&m_mutex);
    if (!wantsDataLocked())
        return false;
    // Checked before adding, so the bound can be overshot: at a bound of 100, 99 waiting bytes
    // still admit a whole chunk.
    if (m_buffered < std::max(bound, m_readerBound))
        return true;
    // Set under the same lock as the check; otherwise a chunk taken in between would send no
    // wantsMore.
    m_paused = true;
    return false;
}

void RequestBody::setBufferBound(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    m_readerBound = bytes;
}

bool RequestBody::isCanceled() const {
    QMutexLocker lock(&m_mutex);
    return m_canceled;
}

qint64 RequestBody::bufferedBytes() const {
    QMutexLocker lock(&m_mutex);
    return m_buffered;
}

qint64 RequestBody::receivedBytes() const {
    QMutexLocker lock(&m_mutex);
    return m_received;
}

bool RequestBody::isTooLarge() const {
    QMutexLocker lock(&m_mutex);
    return m_tooLarge;
}

void RequestBody::append(QByteArray chunk) {
    {
        QMutexLocker lock(&m_mutex);
        if (chunk.isEmpty() || !wantsDataLocked())
            return;
        m_received += chunk.size();
        m_buffered += chunk.size();
        m_chunks.push_back(std::move(chunk));
    }
    notifyReader();
}

void RequestBody::finish() {
    {
        QMutexLocker lock(&m_mutex);
        m_complete = true;
    }
    notifyReader();
}

void RequestBody::fail(const QString& reason) {
    {
        QMutexLocker lock(&m_mutex);
        // The first reason stays, and a connection closing after the whole body arrived does not
        // spoil it.
        if (m_complete || m_failure)
            return;
        m_failure = reason;
    }
    notifyReader();
}

void RequestBody::markTooLarge() {
    {
        QMutexLocker lock(&m_mutex);
        m_tooLarge = true;
        m_chunks.clear();
        m_buffered = 0;
    }
    notifyReader();
}

void RequestConnection::markClosed() {
    if (m_closed.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { emit closed(); }, Qt::QueuedConnection);
}

QByteArray HttpRequest::header(const QByteArray& lowerCaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerCaseName)
            return value;
    return {};
}

std::optional<QString> HttpRequest::queryValue(const QString& key) const {
    // Tells a missing key from an empty value: "a=" gives an empty string for a, nothing for b.
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

HttpReply plainTextReply(int status, const QString& text) {
    return {status, {{"content-type", "text/plain; charset=utf-8"}}, text.toUtf8()};
}

} // namespace gp
