#include "composition/single_instance.h"

#include "composition/instance_channel.h"
#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/identity/security_context.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/preferences/preference_keys.h"
#include "foundation/preferences/private_folder.h"
#include "peer_link/client/instance_handover.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gp {

namespace {
namespace k = prefkeys;

// The lock this process holds: a kernel lock (flock) on the open file, which ends with the
// process however it ends. So a file that a kill left empty, half written or naming a process
// that is gone never holds up a start; the pid in it only names the holder in messages.
struct HeldInstanceLock {
    QString path;
    int fd = -1;
};

HeldInstanceLock& heldInstanceLock() {
    static HeldInstanceLock lock;
    return lock;
}

[[noreturn]] void instanceLockFailed(const QString& path, int error) {
    throw AppError(QStringLiteral("The instance lock %1 cannot be taken: %2")
                       .arg(path, error == EACCES || error == EPERM || error == EROFS
                                      ? QStringLiteral("the folder cannot be written")
                                      : QString::fromLocal8Bit(std::strerror(error))));
}

// True when this process holds the lock at `path` now.
bool tryLock(const QString& path) {
    auto& held = heldInstanceLock();
    if (held.fd >= 0 && held.path == path)
        return true;
    ensurePrivateFolder(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        instanceLockFailed(path, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        instanceLockFailed(path, error);
    }
    // The holder's pid, in the form the lock files of earlier versions had (pid, program, host),
    // so that those versions, too, see a live holder.
    const QByteArray info = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() +
                            '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, info.constData(), static_cast<size_t>(info.size()), 0) != info.size())
        Logger::get(QStringLiteral("Init"))
            .warning(QStringLiteral("The instance lock %1 is held, but its holder could not be "
                                    "written into it: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (held.fd >= 0)
        ::close(held.fd);
    held = {path, fd};
    return true;
}

struct HolderIdentity {
    TlsIdentity tls;
    QString fingerprint;
    int port = kDefaultPort;
};

// The identity that the holder stored, once it is complete; none while it is being made.
QCoro::Task<std::optional<HolderIdentity>> readHolderIdentity(QString preferencesFile,
                                                              QString keyFile) {
    const auto store = PreferencesStore::open(preferencesFile);
    const auto certificate = store->getString(QString::fromLatin1(k::cert));
    const auto fingerprint = store->getString(QString::fromLatin1(k::fingerprint));
    if (!certificate || !fingerprint)
        co_return std::nullopt;
    auto credentials = co_await openCredentialStore(keyFile);
    const auto privateKey = co_await credentials->readKey();
    if (!privateKey)
        co_return std::nullopt;
    const StoredSecurityContext context{*privateKey, *certificate, *fingerprint};
    HolderIdentity identity{{sslCertificate(context), sslPrivateKey(context)}, *fingerprint};
    const auto port = store->getInt(QString::fromLatin1(k::port));
    if (port && isValidPort(*port))
        identity.port = static_cast<int>(*port);
    co_return identity;
}
// The process that holds the lock at `path`, 0 when it cannot be read.
qint64 holderPid(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = file.readLine(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}
} // namespace

HolderNotAnswering::HolderNotAnswering(qint64 pid)
    : AppError(
          QStringLiteral("Glanceport is already running but does not answer (pid %1)").arg(pid)) {}

QString defaultInstanceLockPath() {
    return PreferencesStore::defaultFolder() + QStringLiteral("/instance.lock");
}

QCoro::Task<bool> takeInstanceLockOrHandOver(QString lockPath, std::chrono::milliseconds patience) {
    if (tryLock(lockPath)) {
        instanceChannel().listen(lockPath);
        co_return false;
    }
    Logger::get(QStringLiteral("Init"))
        .info(QStringLiteral("Another instance holds %1: asking it to show its window")
                  .arg(lockPath));
    const QString folder = QFileInfo(lockPath).absolutePath();
    // A holder that is still starting may not listen yet: it is asked again for twice the
    // patience, while one that took the request gets the patience once.
    const QDeadlineTimer deadline(2 * patience);
    // First the show route, with its short bound: a holder that serves answers there at once,
    // and one that does not is not waited for.
    QString preferencesFile = folder + QStringLiteral("/preferences.json");
    QString keyFile = folder + QStringLiteral("/key");
    std::optional<HolderIdentity> identity =
        co_await readHolderIdentity(std::move(preferencesFile), std::move(keyFile));
    if (identity) {
        const bool handedOver =
            co_await handOverToRunningInstance(std::move(identity->tls), identity->fingerprint,
                                               identity->port, std::chrono::milliseconds(100));
        if (handedOver)
            co_return true;
    }
    // Then the holder's own channel, which answers with or without a server, even while the
    // holder is still starting.
    for (;;) {
        if (tryLock(lockPath)) {
            instanceChannel().listen(lockPath);
            co_return false;
        }
        const std::chrono::milliseconds left(std::max<qint64>(deadline.remainingTime(), 0));
        if (left.count() > 0) {
            const HolderAnswer answer =
                co_await askLockHolderToShow(lockPath, std::min(left, patience));
            if (answer == HolderAnswer::shown)
                co_return true;
            // A holder that took the request and said nothing is stopped or hangs.
            if (answer == HolderAnswer::silent && !tryLock(lockPath))
                throw HolderNotAnswering(holderPid(lockPath));
        }
        if (tryLock(lockPath)) {
            instanceChannel().listen(lockPath);
            co_return false;
        }
        if (deadline.hasExpired())
            throw HolderNotAnswering(holderPid(lockPath));
        co_await delayMillis(100);
    }
}

} // namespace gp
