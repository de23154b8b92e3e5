#include "composition/single_instance.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/credential_store.h"
#include "foundation/preferences/persistence_service.h"
#include "foundation/preferences/preference_keys.h"
#include "foundation/preferences/private_folder.h"
#include "peer_link/client/instance_handover.h"
#include "foundation/identity/security_context.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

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
} // namespace

QString defaultInstanceLockPath() {
    return PreferencesStore::defaultFolder() + QStringLiteral("/instance.lock");
}

QCoro::Task<bool> takeInstanceLockOrHandOver(QString lockPath, std::chrono::milliseconds bound) {
    if (tryLock(lockPath))
        co_return false;
    Logger::get(QStringLiteral("Init"))
        .info(QStringLiteral("Another instance holds %1: asking it to show its window")
                  .arg(lockPath));
    const QString folder = QFileInfo(lockPath).absolutePath();
    const QDeadlineTimer deadline(bound);
    for (;;) {
        QString preferencesFile = folder + QStringLiteral("/preferences.json");
        QString keyFile = folder + QStringLiteral("/key");
        std::optional<HolderIdentity> identity =
            co_await readHolderIdentity(std::move(preferencesFile), std::move(keyFile));
        if (identity) {
            // The holder is known to run, so its answer may take longer than a lone start's
            // probe is allowed to wait.
            const std::chrono::milliseconds patience(2000);
            const bool handedOver = co_await handOverToRunningInstance(
                std::move(identity->tls), identity->fingerprint, identity->port, patience);
            if (handedOver)
                co_return true;
        }
        if (tryLock(lockPath))
            co_return false;
        if (deadline.hasExpired())
            throw AppError(QStringLiteral("Another instance holds %1 but did not answer within "
                                          "%2 s")
                               .arg(lockPath)
                               .arg(bound.count() / 1000));
        co_await delayMillis(200);
    }
}

} // namespace gp
