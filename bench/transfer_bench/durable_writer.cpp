/*
 * Times a plain sequential write of random bytes with regular flushes, from the open to the last
 * flush; closing and removing the file fall outside the clock.
 */
#include "durable_writer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr qint64 kPiece = 1 << 20;
constexpr qint64 kSyncEvery = 64LL << 20;

bool writeWhole(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

double durableWriteSeconds(const QString& path, qint64 bytes) {
    QByteArray block(kPiece, Qt::Uninitialized);
    // Filled before the clock starts and reused for every piece, so generating the data adds
    // nothing to the timing.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                          block.size() / qsizetype(sizeof(quint32)));
    const QByteArray name = QFile::encodeName(path);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    bool ok = true;
    qint64 sinceSync = 0;
    for (qint64 left = bytes; ok && left > 0;) {
        const qint64 piece = std::min(left, kPiece);
        ok = writeWhole(fd, block.constData(), piece);
        left -= piece;
        sinceSync += piece;
        // With 128 MiB the flush at 64 MiB happens here and the one at 128 MiB after the loop,
        // since nothing is left by then.
        if (ok && sinceSync >= kSyncEvery && left > 0) {
            ok = ::fdatasync(fd) == 0;
            sinceSync = 0;
        }
    }
    ok = ok && ::fdatasync(fd) == 0;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    ::unlink(name.constData());
    return ok ? seconds : -1;
}

} // namespace bench
