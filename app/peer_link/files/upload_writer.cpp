#include "peer_link/files/upload_writer.h"

#include "foundation/logging/logger.h"
#include "peer_link/files/upload_errors.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace gp {

MonotonicClock steadyClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

namespace {

// Chunks waiting for their write, kept as they came: a received chunk shares the connection's
// receive buffer, so gathering copies nothing and one writev takes them all. Chunks of a few
// bytes (a body framed in tiny pieces) are copied together instead, so the list stays short.
class GatheredChunks {
public:
    static constexpr qsizetype kTinyChunk = 4 * 1024;
    static constexpr qsizetype kTinyGather = 64 * 1024;

    void add(const QByteArray& chunk) {
        if (chunk.size() < kTinyChunk) {
            if (!m_tinyOpen) {
                m_chunks.push_back(QByteArray());
                m_chunks.back().reserve(kTinyGather);
                m_tinyOpen = true;
            }
            m_chunks.back().append(chunk);
            m_tinyOpen = m_chunks.back().size() < kTinyGather;
        } else {
            m_chunks.push_back(chunk);
            m_tinyOpen = false;
        }
        m_size += chunk.size();
    }
    void clear() {
        m_chunks.clear();
        m_size = 0;
        m_tinyOpen = false;
    }
    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const std::vector<QByteArray>& chunks() const { return m_chunks; }

private:
    std::vector<QByteArray> m_chunks;
    qint64 m_size = 0;
    bool m_tinyOpen = false;
};

// Writes every byte of `chunks` to `fd`, in as few calls as the kernel allows.
bool writeAll(int fd, const std::vector<QByteArray>& chunks, std::vector<iovec>& vectors) {
    vectors.clear();
    for (const QByteArray& chunk : chunks)
        if (!chunk.isEmpty())
            vectors.push_back({const_cast<char*>(chunk.constData()), std::size_t(chunk.size())});
    std::size_t first = 0;
    while (first < vectors.size()) {
        const int count = int(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
        const ssize_t written = ::writev(fd, vectors.data() + first, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Past the vectors written whole; the rest of a partly written one goes next.
        auto left = std::size_t(written);
        while (first < vectors.size() && left >= vectors[first].iov_len)
            left -= vectors[first++].iov_len;
        if (left > 0) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return true;
}

class PieceWriter {
public:
    PieceWriter(QFile& file, const std::function<bool()>& isCanceled,
                const std::function<void(qint64)>& onProgress, const MonotonicClock& clock)
        : m_file(file), m_isCanceled(isCanceled), m_onProgress(onProgress), m_clock(clock),
          m_lastReport(clock()) {}

    bool progressDue() const {
        return m_clock() - m_lastReport >= UploadWriteLimits::kProgressInterval;
    }

    void write(const GatheredChunks& piece) { write(piece.chunks(), piece.size()); }
    void write(const QByteArray& chunk) { write(std::vector<QByteArray>{chunk}, chunk.size()); }

    void write(const std::vector<QByteArray>& chunks, qint64 size) {
        if (m_isCanceled())
            throw SessionInvalidException();
        if (!writeAll(m_file.handle(), chunks, m_vectors))
            throw FileSystemError(QStringLiteral("Write failed"), m_file.fileName(),
                                  QString::fromLocal8Bit(std::strerror(errno)));
        m_total += size;
        if (m_isCanceled())
            throw SessionInvalidException();
        if (progressDue()) {
            m_lastReport = m_clock();
            m_onProgress(m_total);
        }
        if (m_total >= m_totalAtSync + UploadWriteLimits::kSyncInterval) {
            sync();
            m_totalAtSync = m_total;
        }
    }

    void sync() {
        if (!m_file.flush() || ::fdatasync(m_file.handle()) != 0)
            throw FileSystemError(QStringLiteral("Flush failed"), m_file.fileName(),
                                  m_file.errorString());
    }

    qint64 total() const { return m_total; }

private:
    QFile& m_file;
    const std::function<bool()>& m_isCanceled;
    const std::function<void(qint64)>& m_onProgress;
    const MonotonicClock& m_clock;
    std::chrono::milliseconds m_lastReport;
    std::vector<iovec> m_vectors;
    qint64 m_total = 0;
    qint64 m_totalAtSync = 0;
};

void removeAfterFailure(QFile& file) {
    file.close();
    if (file.exists() && !file.remove())
        Logger::get(QStringLiteral("FileSaver"))
            .warning(QStringLiteral("Could not delete file"), file.errorString());
}

} // namespace

QCoro::Task<qint64> writeUploadStream(QString path, std::function<bool()> isCanceled,
                                      std::function<void(qint64)> onProgress,
                                      ByteChunkStream& bytes) {
    return writeUploadStream(std::move(path), std::move(isCanceled), std::move(onProgress), bytes,
                             steadyClock());
}

QCoro::Task<qint64> writeUploadStream(QString path, std::function<bool()> isCanceled,
                                      std::function<void(qint64)> onProgress,
                                      ByteChunkStream& bytes, MonotonicClock clock) {
    // Unbuffered: every piece goes to the file when it is written, not at some later point.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());

    std::exception_ptr failure;
    qint64 total = 0;
    try {
        PieceWriter writer(file, isCanceled, onProgress, clock);
        GatheredChunks gathered;
        while (auto chunk = co_await bytes.next()) {
            if (chunk->size() < UploadWriteLimits::kPieceSize) {
                gathered.add(*chunk);
                if (gathered.size() >= UploadWriteLimits::kPieceSize || writer.progressDue()) {
                    writer.write(gathered);
                    gathered.clear();
                }
            } else {
                if (!gathered.isEmpty()) {
                    writer.write(gathered);
                    gathered.clear();
                }
                writer.write(*chunk);
            }
        }
        if (!gathered.isEmpty())
            writer.write(gathered);
        writer.sync();
        file.close();
        total = writer.total();
        onProgress(total);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        bytes.stop();
        removeAfterFailure(file);
        std::rethrow_exception(failure);
    }
    co_return total;
}

} // namespace gp
