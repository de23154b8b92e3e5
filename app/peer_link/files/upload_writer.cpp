#include "peer_link/files/upload_writer.h"

#include "foundation/logging/logger.h"
#include "foundation/files/upload_errors.h"

#include <QFile>

#include <exception>
#include <unistd.h>

namespace gp {

MonotonicClock steadyClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

namespace {

class PieceWriter {
public:
    PieceWriter(QFile& file, const std::function<bool()>& isCanceled,
                const std::function<void(qint64)>& onProgress, const MonotonicClock& clock)
        : m_file(file), m_isCanceled(isCanceled), m_onProgress(onProgress), m_clock(clock),
          m_lastReport(clock()) {}

    bool progressDue() const {
        return m_clock() - m_lastReport >= UploadWriteLimits::kProgressInterval;
    }

    void write(const QByteArray& piece) {
        if (m_isCanceled())
            throw SessionInvalidException();
        if (m_file.write(piece) != piece.size())
            throw FileSystemError(QStringLiteral("Write failed"), m_file.fileName(),
                                  m_file.errorString());
        m_total += piece.size();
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
        // One allocation serves every piece (resize(0) keeps it): a buffer grown anew for each
        // piece costs fresh pages and copies every time, enough to halve the receive rate.
        QByteArray buffer;
        buffer.reserve(2 * UploadWriteLimits::kPieceSize);
        while (auto chunk = co_await bytes.next()) {
            if (chunk->size() < UploadWriteLimits::kPieceSize) {
                buffer.append(*chunk);
                if (buffer.size() >= UploadWriteLimits::kPieceSize || writer.progressDue()) {
                    writer.write(buffer);
                    buffer.resize(0);
                }
            } else {
                if (!buffer.isEmpty()) {
                    writer.write(buffer);
                    buffer.resize(0);
                }
                writer.write(*chunk);
            }
        }
        if (!buffer.isEmpty())
            writer.write(buffer);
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
