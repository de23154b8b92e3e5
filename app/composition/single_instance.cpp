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

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <memory>

namespace gp {

namespace {
namespace k = prefkeys;

// The lock this process holds; it is released when the process ends (or dies: a lock whose
// process is gone counts as stale).
std::unique_ptr<QLockFile>& heldLock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

// True when this process holds the lock at `path` now.
bool tryLock(const QString& path) {
    auto& held = heldLock();
    if (held && held->fileName() == path)
        return true;
    ensurePrivateFolder(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path);
    // Never stale by age: the holder runs for as long as the user keeps it.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return false;
        throw AppError(QStringLiteral("The instance lock %1 cannot be taken: %2")
                           .arg(path, lock->error() == QLockFile::PermissionError
                                          ? QStringLiteral("the folder cannot be written")
                                          : QStringLiteral("unknown error")));
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    held = std::move(lock);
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
    QLockFile lock(path);
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return 0;
    return pid;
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
