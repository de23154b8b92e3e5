#pragma once
// The body of one upload as the writer reads it, cut off as soon as it passes the size that
// its pre-upload announced: bytes beyond it never reach the disk.

#include "peer_link/files/upload_writer.h"
#include "peer_link/server/http_message.h"

namespace gp {

class CappedUploadStream final : public ByteChunkStream {
public:
    CappedUploadStream(std::shared_ptr<RequestBody> body, qint64 announcedSize)
        : m_body(std::move(body)), m_announced(announcedSize) {
        // The writer gathers a piece and waits for the disk: meanwhile the connection reads on.
        if (m_body)
            m_body->setBufferBound(kBufferBound);
    }

    // Throws UploadException "SIZE_MISMATCH" once more bytes arrive than were announced.
    QCoro::Task<std::optional<QByteArray>> next() override;
    void stop() override;
    // The announced size has arrived: one more byte would be a size mismatch.
    bool isExhausted() const override { return m_received >= m_announced; }

private:
    static constexpr qint64 kBufferBound = 4LL << 20;
    std::shared_ptr<RequestBody> m_body;
    qint64 m_announced;
    qint64 m_received = 0;
};

// The failure of an upload whose byte count differs from its announcement.
[[noreturn]] void throwSizeMismatch(qint64 expected, qint64 got);

} // namespace gp
