/*
 * Passes body chunks through while counting them, and throws before it hands over the chunk that
 * exceeds the announcement.
 */
#include "peer_link/sessions/receive/capped_upload_stream.h"

#include "foundation/files/upload_errors.h"

namespace gp {

void throwSizeMismatch(qint64 expected, qint64 got) {
    throw UploadException(QStringLiteral("SIZE_MISMATCH"),
                          QStringLiteral("Size mismatch: expected %1, got %2")
                              .arg(QString::number(expected), QString::number(got)));
}

QCoro::Task<std::optional<QByteArray>> CappedUploadStream::next() {
    if (!m_body)
        co_return std::nullopt;
    auto chunk = co_await m_body->next();
    if (!chunk)
        co_return std::nullopt;
    m_received += chunk->size();
    // With 10 bytes announced, chunks of 6 and 4 pass; one more byte makes 11 and throws.
    if (m_received > m_announced)
        throwSizeMismatch(m_announced, m_received);
    co_return chunk;
}

void CappedUploadStream::stop() {
    if (m_body)
        m_body->cancel();
}

} // namespace gp
