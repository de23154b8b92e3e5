#include "peer_link/files/upload_writer.h"

#include "foundation/logging/logger.h"
#include "foundation/files/upload_errors.h"
#include "foundation/files/disk_thread.h"

#include <QFile>
#include <QFuture>

#include <QCoro/QCoroFuture>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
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
    // The chunks gathered so far; the list is empty again.
    std::vector<QByteArray> take() {
        m_size = 0;
        m_tinyOpen = false;
        return std::exchange(m_chunks, {});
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

// The pieces on their way to the file. Each goes to the disk thread as a job of its own, and
// the jobs run there one after the other, in order, while the writer reads on: it waits only
// when more than the queue's bound has not been written yet, and at the end for the last flush.
class PieceWriter {
public:
    PieceWriter(QFile& file, const std::function<bool()>& isCanceled,
                const std::function<void(qint64)>& onProgress, const UploadWriterEnv& env)
        : m_file(file), m_isCanceled(isCanceled), m_onProgress(onProgress), m_env(env),
          m_lastReport(env.clock()) {}

    bool progressDue() const {
        return m_env.clock() - m_lastReport >= UploadWriteLimits::kProgressInterval;
    }

    // Queues a piece. The last one is written and flushed in one job, so the end of an upload
    // costs one trip to the disk thread instead of two, and is waited for with all before it.
    QCoro::Task<> write(std::vector<QByteArray> chunks, qint64 size, bool last) {
        collectWritten();
        if (m_isCanceled())
            throw SessionInvalidException();
        const qint64 offset = m_queuedTotal;
        m_queuedTotal += size;
        const bool flush = last || m_queuedTotal >= m_queuedAtSync + m_env.syncInterval;
        if (flush)
            m_queuedAtSync = m_queuedTotal;
        queue(std::move(chunks), offset, size, flush);
        if (last) {
            co_await settleAll();
            co_return;
        }
        while (m_waiting > m_env.queueBound)
            co_await settleOldest();
    }

    // Flushes what is written and waits for everything queued; nothing to do when the last
    // job flushed.
    QCoro::Task<> finish() {
        if (m_unsynced)
            queue({}, m_queuedTotal, 0, true);
        co_await settleAll();
    }

    // Takes the results of the jobs that are done; throws the first failure.
    void collectWritten() {
        while (!m_pending.empty() && m_pending.front().done.isFinished()) {
            Pending piece = std::move(m_pending.front());
            m_pending.pop_front();
            settled(piece, piece.done.result());
        }
    }

    // After a failure: the jobs not yet run leave the file alone, and the ones running end
    // before the file is closed.
    QCoro::Task<> abandon() {
        m_shared->stopped = true;
        while (!m_pending.empty()) {
            QFuture<int> done = m_pending.front().done;
            m_pending.pop_front();
            co_await done;
        }
    }

    qint64 total() const { return m_written; }

private:
    struct Shared {
        std::atomic<bool> stopped = false;
    };
    struct Pending {
        QFuture<int> done; // 0, the errno of a failed write, or minus that of a failed flush
        qint64 size;
    };

    void queue(std::vector<QByteArray> chunks, qint64 offset, qint64 size, bool flush) {
        const int fd = m_file.handle();
        std::function<int()> job = [fd, chunks = std::move(chunks), offset, size, flush,
                                    shared = m_shared, flushFile = m_env.flush]() mutable {
            // Nothing after a failed piece reaches the file: it would leave a hole before it.
            if (shared->stopped)
                return ECANCELED;
            std::vector<iovec> vectors;
            const int error = writeAll(fd, chunks, vectors);
            // The receive blocks are free for the connection again.
            chunks.clear();
            if (error) {
                shared->stopped = true;
                return error;
            }
            if (flush) {
                if (const int flushError = flushFile(fd)) {
                    shared->stopped = true;
                    return -flushError;
                }
                return 0;
            }
#ifdef __linux__
            // The disk starts on the piece now, so the flushes find little left to wait for.
            // Only a hint: the flushes report failures.
            if (size > 0)
                ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
#endif
            return 0;
        };
        m_pending.push_back({m_disk.start(std::move(job)), size});
        m_waiting += size;
        m_unsynced = !flush;
    }

    QCoro::Task<> settleOldest() {
        QFuture<int> done = m_pending.front().done;
        const int result = co_await done;
        Pending piece = std::move(m_pending.front());
        m_pending.pop_front();
        settled(piece, result);
    }

    QCoro::Task<> settleAll() {
        while (!m_pending.empty())
            co_await settleOldest();
    }

    void settled(const Pending& piece, int result) {
        if (result != 0)
            throw FileSystemError(result < 0 ? QStringLiteral("Flush failed")
                                             : QStringLiteral("Write failed"),
                                  m_file.fileName(), errorText(std::abs(result)),
                                  std::abs(result));
        m_waiting -= piece.size;
        m_written += piece.size;
        if (m_isCanceled())
            throw SessionInvalidException();
        if (piece.size > 0 && progressDue()) {
            m_lastReport = m_env.clock();
            m_onProgress(m_written);
        }
    }

    QFile& m_file;
    const std::function<bool()>& m_isCanceled;
    const std::function<void(qint64)>& m_onProgress;
    const UploadWriterEnv& m_env;
    std::chrono::milliseconds m_lastReport;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::deque<Pending> m_pending;
    qint64 m_waiting = 0;     // queued and not yet written
    qint64 m_written = 0;     // written by the jobs that are done
    qint64 m_queuedTotal = 0; // every byte queued
    qint64 m_queuedAtSync = 0;
    bool m_unsynced = true; // the new file, or the last piece queued, waits for a flush
    // Last: destroyed first, it waits for a job still running.
    DiskThread m_disk;
};

void removeAfterFailure(QFile& file) {
    file.close();
    if (file.exists() && !file.remove())
        Logger::get(QStringLiteral("FileSaver"))
            .warning(QStringLiteral("Could not delete file"), file.errorString());
}

} // namespace

UploadWriterEnv defaultUploadWriterEnv() {
    UploadWriterEnv env;
    env.clock = steadyClock();
    env.flush = [](int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; };
    return env;
}

QCoro::Task<qint64> writeUploadStream(QString path, std::function<bool()> isCanceled,
                                      std::function<void(qint64)> onProgress,
                                      ByteChunkStream& bytes) {
    return writeUploadStream(std::move(path), std::move(isCanceled), std::move(onProgress), bytes,
                             defaultUploadWriterEnv());
}

QCoro::Task<qint64> writeUploadStream(QString path, std::function<bool()> isCanceled,
                                      std::function<void(qint64)> onProgress,
                                      ByteChunkStream& bytes, MonotonicClock clock) {
    UploadWriterEnv env = defaultUploadWriterEnv();
    env.clock = std::move(clock);
    return writeUploadStream(std::move(path), std::move(isCanceled), std::move(onProgress), bytes,
                             std::move(env));
}

QCoro::Task<qint64> writeUploadStream(QString path, std::function<bool()> isCanceled,
                                      std::function<void(qint64)> onProgress,
                                      ByteChunkStream& bytes, UploadWriterEnv env) {
    // Unbuffered: every piece goes to the file when it is written, not at some later point.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw FileSystemError(QStringLiteral("Cannot open file"), path, file.errorString());

    std::exception_ptr failure;
    qint64 total = 0;
    PieceWriter writer(file, isCanceled, onProgress, env);
    try {
        GatheredChunks gathered;
        while (auto chunk = co_await bytes.next()) {
            writer.collectWritten();
            const bool last = bytes.isExhausted();
            if (chunk->size() < UploadWriteLimits::kPieceSize) {
                gathered.add(*chunk);
                if (last || gathered.size() >= UploadWriteLimits::kPieceSize ||
                    writer.progressDue()) {
                    const qint64 size = gathered.size();
                    co_await writer.write(gathered.take(), size, last);
                }
            } else {
                if (!gathered.isEmpty()) {
                    const qint64 size = gathered.size();
                    co_await writer.write(gathered.take(), size, false);
                }
                const qint64 size = chunk->size();
                std::vector<QByteArray> whole{std::move(*chunk)};
                co_await writer.write(std::move(whole), size, last);
            }
        }
        if (!gathered.isEmpty()) {
            const qint64 size = gathered.size();
            co_await writer.write(gathered.take(), size, true);
        }
        co_await writer.finish();
        file.close();
        total = writer.total();
        onProgress(total);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        bytes.stop();
        co_await writer.abandon();
        removeAfterFailure(file);
        std::rethrow_exception(failure);
    }
    co_return total;
}

} // namespace gp
