#include "output_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary being written, for the signal handler: a fixed buffer, since a handler may
// not allocate.
char g_temporary[PATH_MAX];
volatile sig_atomic_t g_temporaryExists = 0;

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onEndingSignal(int signal) {
    if (g_temporaryExists)
        ::unlink(g_temporary);
    // The handler was reset to the default: the tool ends by the signal, as it would have.
    ::raise(signal);
}

// Keeps the ending signals out while the temporary appears, is renamed or is removed, so the
// handler always knows whether there is one.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kEndingSignals)
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &m_before);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &m_before, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t m_before;
};

QString failure(const QString& path, int error) {
    return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(strerror(error)));
}

bool writeAll(int fd, const QByteArray& data) {
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

void removeTemporary() {
    const EndingSignalsHeld held;
    ::unlink(g_temporary);
    g_temporaryExists = 0;
}

} // namespace

bool checkOutputPath(const QString& path, QString& error) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        error = failure(path, errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = QStringLiteral("%1: not a regular file, left as it is").arg(path);
        return false;
    }
    return true;
}

bool writeOutputFile(const QString& path, const QByteArray& data, QString& error) {
    const QFileInfo target(path);
    const QByteArray pattern =
        QFile::encodeName(target.path() + QStringLiteral("/.") + target.fileName()) + ".XXXXXX";
    if (target.fileName().isEmpty() || pattern.size() >= qsizetype(sizeof g_temporary)) {
        error = failure(path, ENAMETOOLONG);
        return false;
    }
    int fd = -1;
    {
        const EndingSignalsHeld held;
        std::memcpy(g_temporary, pattern.constData(), size_t(pattern.size()) + 1);
        fd = ::mkostemp(g_temporary, O_CLOEXEC);
        g_temporaryExists = fd >= 0;
    }
    if (fd < 0) {
        error = failure(path, errno);
        return false;
    }
    // Permissions as for any new file (mkostemp makes it private to the user).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool written = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    int reason = errno;
    // A full disk may show only at close on some file systems.
    if (::close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    // Something other than a file may have come to the path meanwhile.
    if (written && !checkOutputPath(path, error)) {
        removeTemporary();
        return false;
    }
    if (written) {
        const EndingSignalsHeld held;
        if (::rename(g_temporary, QFile::encodeName(path).constData()) == 0) {
            g_temporaryExists = 0;
            return true;
        }
        reason = errno;
    }
    removeTemporary();
    error = failure(path, reason);
    return false;
}

void removeTemporaryOnSignals() {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndingSignals)
        sigaction(signal, &action, nullptr);
}
