#include "peer_link/files/upload_writer.h"

#include "foundation/logging/logger.h"
#include "foundation/files/upload_errors.h"
#include "foundation/files/disk_thread.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <fcntl.h>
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

// Writes every byte of `chunks` to `fd`, in as few calls as the kernel allows; 0 or the errno.
int writeAll(int fd, const std::vector<QByteArray>& chunks, std::vector<iovec>& vectors) {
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
            return errno;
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
    return 0;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

class PieceWriter {
public:
    PieceWriter(QFile& file, const std::function<bool()>& isCanceled,
                const std::function<void(qint64)>& onProgress, const MonotonicClock& clock)
        : m_file(file), m_isCanceled(isCanceled), m_onProgress(onProgress), m_clock(clock),
          m_lastReport(clock()) {}

    bool progressDue() const {
        return m_clock() - m_lastReport >= UploadWriteLimits::kProgressInterval;
    }

    // Writes on the disk thread and waits for it; the event loop runs meanwhile. The last piece
    // is flushed to disk in the same job, so the end of an upload costs one trip to the disk
    // thread instead of two.
    QCoro::Task<> write(const std::vector<QByteArray>& chunks, qint64 size, bool last) {
        if (m_isCanceled())
            throw SessionInvalidException();
        const int fd = m_file.handle();
        const qint64 offset = m_total;
        bool flushFailed = false;
        std::function<int()> job = [fd, &chunks, &vectors = m_vectors, offset, size, last,
                                    &flushFailed] {
            if (const int error = writeAll(fd, chunks, vectors))
                return error;
            if (last) {
                if (::fdatasync(fd) == 0)
                    return 0;
                flushFailed = true;
                return errno;
            }
#ifdef __linux__
            // The disk starts on the piece now, so the flushes find little left to wait for.
            // Only a hint: the flushes report failures.
            ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
#endif
            return 0;
        };
        if (const int error = co_await m_disk.run(std::move(job)))
            throw FileSystemError(flushFailed ? QStringLiteral("Flush failed")
                                              : QStringLiteral("Write failed"),
                                  m_file.fileName(), errorText(error), error);
        m_total += size;
        m_unsynced = !last;
        if (m_isCanceled())
            throw SessionInvalidException();
        if (progressDue()) {
            m_lastReport = m_clock();
            m_onProgress(m_total);
        }
        if (last) {
            m_totalAtSync = m_total;
        } else if (m_total >= m_totalAtSync + UploadWriteLimits::kSyncInterval) {
            co_await sync();
            m_totalAtSync = m_total;
        }
    }

    QCoro::Task<> sync() {
        const int fd = m_file.handle();
        std::function<int()> job = [fd] { return ::fdatasync(fd) == 0 ? 0 : errno; };
        if (const int error = co_await m_disk.run(std::move(job)))
            throw FileSystemError(QStringLiteral("Flush failed"), m_file.fileName(),
                                  errorText(error), error);
        m_unsynced = false;
    }

    // Whether bytes (or the new file itself) still wait for a flush.
    bool unsynced() const { return m_unsynced; }

    qint64 total() const { return m_total; }

private:
    QFile& m_file;
    const std::function<bool()>& m_isCanceled;
    const std::function<void(qint64)>& m_onProgress;
    const MonotonicClock& m_clock;
    std::chrono::milliseconds m_lastReport;
    std::vector<iovec> m_vectors;
    DiskThread m_disk;
    qint64 m_total = 0;
    qint64 m_totalAtSync = 0;
    bool m_unsynced = true;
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
            const bool last = bytes.isExhausted();
            if (chunk->size() < UploadWriteLimits::kPieceSize) {
                gathered.add(*chunk);
                if (last || gathered.size() >= UploadWriteLimits::kPieceSize ||
                    writer.progressDue()) {
                    co_await writer.write(gathered.chunks(), gathered.size(), last);
                    gathered.clear();
                }
            } else {
                if (!gathered.isEmpty()) {
                    co_await writer.write(gathered.chunks(), gathered.size(), false);
                    gathered.clear();
                }
                const std::vector<QByteArray> whole{*chunk};
                co_await writer.write(whole, chunk->size(), last);
            }
        }
        if (!gathered.isEmpty())
            co_await writer.write(gathered.chunks(), gathered.size(), true);
        if (writer.unsynced())
            co_await writer.sync();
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
