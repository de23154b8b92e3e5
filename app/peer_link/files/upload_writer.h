#pragma once
// Writes an incoming body to its file in large pieces, with progress and a cancel check, and
// deletes what it wrote when anything fails.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace gp {

// The bytes of one upload as they arrive.
class ByteChunkStream {
public:
    virtual ~ByteChunkStream() = default;
    // The next chunk; nothing once the stream has ended. Throws when the stream broke.
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
    // The writer gives up: no more chunks are wanted.
    virtual void stop() = 0;
    // Whether the chunks so far are all that may come: any further byte would fail the stream.
    // The writer then flushes the last piece with its write instead of waiting for the end.
    virtual bool isExhausted() const { return false; }
};

// Monotonic time for the progress stopwatch; tests pass a clock of their own.
using MonotonicClock = std::function<std::chrono::milliseconds()>;
MonotonicClock steadyClock();

struct UploadWriteLimits {
    static constexpr qint64 kPieceSize = 1 << 20;       // bytes gathered before a write
    static constexpr qint64 kSyncInterval = 64LL << 20; // bytes between flushes to disk
    // Bytes handed to the disk thread and not yet written: while a write or a flush runs there,
    // the writer reads on into this much, so the sender is not held up by the disk's pauses.
    static constexpr qint64 kQueueBound = 32LL << 20;
    static constexpr std::chrono::milliseconds kProgressInterval{250};
};

// What the writer works with besides the stream; tests put in their own clock and flush.
struct UploadWriterEnv {
    MonotonicClock clock;
    // Flushes what was written to `fd` to the disk (fdatasync); 0 or an errno. Runs on the
    // disk thread.
    std::function<int(int fd)> flush;
    qint64 queueBound = UploadWriteLimits::kQueueBound; // 0: each piece waits for its write
    qint64 syncInterval = UploadWriteLimits::kSyncInterval;
};
// The steady clock and fdatasync.
UploadWriterEnv defaultUploadWriterEnv();

// Writes `bytes` to `path` (created or truncated) and answers the number of bytes written,
// once all of them are on the disk. Throws SessionInvalidException once `isCanceled` turns
// true; on any failure the file at `path` is removed and the first error raised again.
QCoro::Task<qint64> writeUploadStream(QString path, std::function<bool()> isCanceled,
                                      std::function<void(qint64)> onProgress,
                                      ByteChunkStream& bytes, UploadWriterEnv env);
// The same with fdatasync and the given clock.
QCoro::Task<qint64> writeUploadStream(QString path, std::function<bool()> isCanceled,
                                      std::function<void(qint64)> onProgress,
                                      ByteChunkStream& bytes, MonotonicClock clock);
// The same on the steady clock. g++ 12 [default-arguments]
QCoro::Task<qint64> writeUploadStream(QString path, std::function<bool()> isCanceled,
                                      std::function<void(qint64)> onProgress,
                                      ByteChunkStream& bytes);

} // namespace gp
