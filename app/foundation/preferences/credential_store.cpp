/*
 * Keeps one private key either in a file or in the Secret Service, behind a common interface of
 * coroutines that report failure as AppError. openCredentialStore chooses the store: an existing
 * key file comes first, then the Secret Service if the session bus offers it, then a key file yet
 * to be written. storeNewKey writes through the chosen store and may end up with a different one,
 * so callers must go on with the store it returns. Key files are replaced through a temporary
 * beside them, whose name pattern removeKeyFileLeftovers relies on to clear up after an
 * interrupted write.
 */
#include "foundation/preferences/credential_store.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/preferences_store.h"
#include "foundation/preferences/private_folder.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gp {

namespace {
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kServiceName = QStringLiteral("glanceport");
const QString kKeyEntry = QStringLiteral("key");

// Takes the number instead of reading errno itself, so that writeKey can pass a value it saved
// before later calls changed errno.
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes all bytes or fails with errno set.
bool writeAll(int fd, const QByteArray& bytes) {
    // write() may accept less than it was given. With 1700 bytes of which 1000 are taken, the next
    // round starts at offset 1000 and asks for the remaining 700.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            // A signal that arrives before anything was written is no failure; the same piece is
            // tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// The key in a file of its own, readable by this user only from the moment it exists.
class KeyFileStore : public CredentialStore {
public:
    explicit KeyFileStore(QString path) : m_path(std::move(path)) {}

    QCoro::Task<std::optional<QString>> readKey() override {
        const QByteArray path = QFile::encodeName(m_path);
        // Non-blocking, so that a FIFO put in its place cannot hold up the start.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Only a file that does not exist counts as no key. Other errors, such as a denied access,
        // must throw, or the caller would take a key it cannot reach for one that is absent.
        if (fd < 0 && errno == ENOENT)
            co_return std::nullopt;
        if (fd < 0)
            throw AppError(QStringLiteral("The key file %1 cannot be read: %2")
                               .arg(m_path, systemError(errno)));
        // Closes the descriptor on each way out, including the throws below.
        const auto closer = qScopeGuard([fd] { ::close(fd); });
        struct stat info {};
        // Asks about the open descriptor, not the path, so the checks and the chmod below apply to
        // the very file that is read, even if the path is replaced meanwhile.
        if (::fstat(fd, &info) != 0)
            throw AppError(QStringLiteral("The key file %1 cannot be read: %2")
                               .arg(m_path, systemError(errno)));
        // Opening a directory or a FIFO for reading succeeds with these flags, so both have to be
        // turned away here.
        if (!S_ISREG(info.st_mode))
            throw AppError(QStringLiteral("The key file %1 is not a regular file").arg(m_path));
        // Tests the group and other bits, 0077 together: 0640 leaves 0040 and is tightened to
        // 0600, while 0600 leaves 0 and passes.
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
                throw AppError(QStringLiteral("The key file %1 is readable by other users and "
                                              "cannot be made private: %2")
                                   .arg(m_path, systemError(errno)));
            Logger::get(QStringLiteral("Init"))
                .warning(QStringLiteral("The key file %1 was open to other users (mode %2); it "
                                        "is now readable by this user only")
                             .arg(m_path)
                             .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
        }
        QFile file;
        // A QFile opened on a descriptor does not close it by default, so the guard remains the
        // only owner. The QFile is declared later and hence destroyed before the guard closes.
        if (!file.open(fd, QIODevice::ReadOnly))
            throw AppError(QStringLiteral("The key file %1 cannot be read: %2")
                               .arg(m_path, file.errorString()));
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it got and reports a failure only through error(); without this
        // test a key cut short could be returned as whole.
        if (file.error() != QFileDevice::NoError)
            throw AppError(QStringLiteral("The key file %1 cannot be read: %2")
                               .arg(m_path, file.errorString()));
        // Trimming takes off the newline that writeKey appends. Both sides use Latin-1, so a key
        // with characters beyond it would not survive the round trip.
        const QString body = QString::fromLatin1(bytes).trimmed();
        // An empty file is a failure and not an absent key, so that the caller does not conclude
        // that none was ever stored.
        if (body.isEmpty())
            throw AppError(QStringLiteral("The key file %1 is empty").arg(m_path));
        co_return body;
    }

    QCoro::Task<> writeKey(QString key) override {
        const QFileInfo info(m_path);
        // Comes first because open() with O_CREAT makes the file but not its folder.
        ensurePrivateFolder(info.absolutePath());
        // A new file under a unique name, created 0600 with O_EXCL (never a wider file, not
        // even for a moment, whatever the umask), then renamed over the old one.
        const QString temporary =
            m_path + QStringLiteral(".new-%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                                   QLatin1Char('0'));
        const QByteArray temporaryPath = QFile::encodeName(temporary);
        const int fd =
            ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   S_IRUSR | S_IWUSR);
        if (fd < 0)
            throw AppError(QStringLiteral("Cannot create the key file %1: %2")
                               .arg(m_path, systemError(errno)));
        // The order matters: exact permissions before any key byte is written, and the data
        // flushed to disk before the rename, so that the final name does not come to stand for a
        // half-written file after a crash. The chain stops at the first failure, whose errno is
        // kept below.
        const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                             writeAll(fd, key.toLatin1() + '\n') && ::fsync(fd) == 0;
        // Saved before close(), which may set errno itself.
        const int writeError = errno;
        ::close(fd);
        // The rename happens only after a complete write. Both names are in one folder, so it
        // replaces the old key in a single step and a reader finds either the old file or the new
        // one.
        if (!written ||
            ::rename(temporaryPath.constData(), QFile::encodeName(m_path).constData()) != 0) {
            // If the write succeeded, it was the rename that failed and errno is its own. It is
            // taken before unlink() can overwrite it.
            const int error = written ? errno : writeError;
            ::unlink(temporaryPath.constData());
            throw AppError(
                QStringLiteral("Cannot write the key file %1: %2").arg(m_path, systemError(error)));
        }
        // Nothing is awaited in this function, so this statement is what makes it a coroutine.
        co_return;
    }

    QCoro::Task<> removeKey() override {
        if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
            throw AppError(QStringLiteral("Cannot remove the key file %1: %2")
                               .arg(m_path, systemError(errno)));
        co_return;
    }

    bool answersAbsence() const override { return false; }
    QString location() const override { return m_path; }

private:
    QString m_path;
};

// The key as a Secret Service item, through QtKeychain. Jobs never fall back to a plain file.
class SecretServiceStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> readKey() override {
        auto* job = new QKeychain::ReadPasswordJob(kServiceName);
        // Leaves the unique_ptr below as the single owner, since error() and textData() are still
        // needed after the job has finished.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(kKeyEntry);
        // The coroutine is resumed from the job's own finished signal, so the job may still be
        // emitting when this scope ends. deleteLater postpones the deletion to the event loop; a
        // plain delete could destroy the sender in mid-signal.
        std::unique_ptr<QKeychain::ReadPasswordJob, void (*)(QObject*)> owner(
            job, [](QObject* o) { o->deleteLater(); });
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        // The only error that means no key. A locked or refusing keyring throws below.
        if (job->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (job->error() != QKeychain::NoError)
            throw AppError(
                QStringLiteral("The private key cannot be read from the Secret Service: %1")
                    .arg(job->errorString()));
        co_return job->textData();
    }

    QCoro::Task<> writeKey(QString key) override {
        auto* job = new QKeychain::WritePasswordJob(kServiceName);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(kKeyEntry);
        job->setTextData(key);
        std::unique_ptr<QKeychain::WritePasswordJob, void (*)(QObject*)> owner(
            job, [](QObject* o) { o->deleteLater(); });
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() != QKeychain::NoError)
            throw AppError(
                QStringLiteral("The private key cannot be written to the Secret Service: %1")
                    .arg(job->errorString()));
    }

    QCoro::Task<> removeKey() override {
        auto* job = new QKeychain::DeletePasswordJob(kServiceName);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(kKeyEntry);
        std::unique_ptr<QKeychain::DeletePasswordJob, void (*)(QObject*)> owner(
            job, [](QObject* o) { o->deleteLater(); });
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        // An entry that is not there leaves the wanted state, just as ENOENT does for the key
        // file.
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            throw AppError(
                QStringLiteral("The private key cannot be removed from the Secret Service: %1")
                    .arg(job->errorString()));
    }

    bool answersAbsence() const override { return true; }
    QString location() const override { return QStringLiteral("the Secret Service"); }
};
} // namespace

int removeKeyFileLeftovers(const QString& keyFilePath) {
    const QFileInfo key(keyFilePath);
    const QString prefix = key.fileName() + QStringLiteral(".new-");
    int removed = 0;
    const QFileInfoList entries = key.dir().entryInfoList(
        {prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString suffix = entry.fileName().mid(prefix.size());
        // Matches exactly what writeKey generates, eight lower-case hex digits padded with zeros:
        // "key.new-00001a2b" goes, while "key.new-1A2B3C4D" and "key.new-backup" stay.
        const bool hex =
            suffix.size() == 8 && std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
            });
        // isFile() looks through links, hence the separate test for them. A file that cannot be
        // removed is left and not counted.
        if (hex && !entry.isSymLink() && entry.isFile() && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

QString defaultKeyFilePath() {
    return PreferencesStore::defaultFolder() + QStringLiteral("/key");
}

QCoro::Task<bool> secretServiceAvailable() {
    // Without an address there is no session bus. Asking Qt for one anyway would autolaunch a
    // bus of our own (with DISPLAY set), whose activatable keyring nobody unlocks.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        co_return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Asks the bus, not the service, so the question itself starts nothing. Awaiting the call
    // keeps the event loop running.
    QDBusPendingCall ownerCall =
        bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), kSecretService);
    co_await ownerCall;
    const QDBusPendingReply<bool> owned = ownerCall;
    // An error reply is not valid and counts as "no owner"; the second question then decides.
    if (owned.isValid() && owned.value())
        co_return true;
    QDBusPendingCall activatableCall =
        bus.interface()->asyncCall(QStringLiteral("ListActivatableNames"));
    co_await activatableCall;
    const QDBusPendingReply<QStringList> activatable = activatableCall;
    // A service that is not running yet but that the bus can start on demand is good enough.
    co_return activatable.isValid() && activatable.value().contains(kSecretService);
}

std::shared_ptr<CredentialStore> makeKeyFileStore(QString path) {
    return std::make_shared<KeyFileStore>(std::move(path));
}

std::shared_ptr<CredentialStore> makeSecretServiceStore() {
    return std::make_shared<SecretServiceStore>();
}

namespace {
void warnKeyFileOnce(const QString& path) {
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    Logger::get(QStringLiteral("Init"))
        .warning(QStringLiteral("No Secret Service on the session bus: the private key is kept in "
                                "the file %1 (readable by this user only)")
                     .arg(path));
}
} // namespace

QCoro::Task<std::shared_ptr<CredentialStore>>
storeNewKey(std::shared_ptr<CredentialStore> credentials, QString keyFilePath, QString key) {
    // Only the Secret Service has a fallback. For another store a failed write goes straight to
    // the caller.
    if (!dynamic_cast<SecretServiceStore*>(credentials.get())) {
        co_await credentials->writeKey(key);
        co_return credentials;
    }
    // Kept outside the handler because co_await is not allowed inside a catch block, so the
    // fallback write has to come after it.
    QString refusal;
    try {
        co_await credentials->writeKey(key);
        co_return credentials;
    } catch (const AppError& e) {
        refusal = e.message();
    }
    // A keyring without a default collection, or a prompt that nobody can answer: the app
    // must still be able to run on this session, with the key where it would be without one.
    auto keyFile = makeKeyFileStore(keyFilePath);
    // If this write fails as well, its AppError reaches the caller and no store is returned.
    co_await keyFile->writeKey(key);
    Logger::get(QStringLiteral("Init"))
        .warning(QStringLiteral("The Secret Service did not store the private key (%1): the "
                                "private key is kept in the file %2 (readable by this user only)")
                     .arg(refusal, keyFilePath));
    // From the next start on, openCredentialStore finds this file and chooses it before it asks
    // for the Secret Service.
    co_return keyFile;
}

QCoro::Task<std::shared_ptr<CredentialStore>> openCredentialStore(QString keyFilePath) {
    // Checked before the bus is asked, so a key once kept in the file stays in use even if a
    // Secret Service turns up later.
    if (QFileInfo::exists(keyFilePath)) {
        warnKeyFileOnce(keyFilePath);
        co_return makeKeyFileStore(keyFilePath);
    }
    const bool secretService = co_await secretServiceAvailable();
    if (secretService)
        co_return makeSecretServiceStore();
    warnKeyFileOnce(keyFilePath);
    // The file need not exist yet: readKey then yields none, and the first writeKey creates it.
    co_return makeKeyFileStore(keyFilePath);
}

} // namespace gp
