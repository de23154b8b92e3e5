#include "foundation/preferences/init_persistence.h"

#include "foundation/app_error.h"
#include "foundation/device_info/this_device.h"
#include "foundation/files/file_saver.h"
#include "foundation/logging/logger.h"
#include "foundation/models/device.h"
#include "foundation/preferences/preference_keys.h"
#include "foundation/preferences/private_folder.h"
#include "foundation/timing/timer_wait.h"
#include "foundation/identity/security_context.h"

#include <QDir>
#include <QStandardPaths>

namespace gp {

namespace k = prefkeys;

namespace {
QString storeKey(const char* name) { return QString::fromLatin1(name); }

// The key of the stored identity, or none when the identity must be made anew. A store that
// cannot answer fails the start instead: a keyring that is not ready must not cost the pairings.
QCoro::Task<> readKeyInto(std::shared_ptr<CredentialStore> credentials,
                          std::shared_ptr<std::optional<QString>> key) {
    *key = co_await credentials->readKey();
}

QCoro::Task<std::optional<QString>> readStoredKey(std::shared_ptr<CredentialStore> credentials,
                                                  std::chrono::milliseconds bound) {
    // The read goes on in the background when the bound runs out; what it brings then is
    // dropped, and the identity stays untouched.
    auto read = std::make_shared<std::optional<QString>>();
    const bool answered =
        co_await finishesWithin(readKeyInto(credentials, read), systemTimerFactory(), bound);
    if (!answered)
        throw AppError(
            QStringLiteral("This device's identity is stored, but %1 did not give its private key "
                           "within %2 s. Check that the keyring service runs and is unlocked, "
                           "then start the app again.")
                .arg(credentials->location())
                .arg(bound.count() / 1000.0));
    std::optional<QString> privateKey = *read;
    CredentialStore& store = *credentials;
    if (!privateKey && !store.answersAbsence())
        throw AppError(
            QStringLiteral("This device's identity is stored, but its private key cannot be read: "
                           "no Secret Service is on the session bus and there is no key file %1. "
                           "Start the keyring service and start the app again.")
                .arg(store.location()));
    co_return privateKey;
}

// Moves a key left in the preferences by an earlier version into the credential store, and
// yields the store that holds it. It leaves the preferences only after the write was confirmed.
QCoro::Task<std::shared_ptr<CredentialStore>>
moveLegacyKey(PreferencesStore& store, std::shared_ptr<CredentialStore> credentials,
              QString keyFile) {
    const auto legacy = store.getString(storeKey(k::key));
    if (!legacy)
        co_return credentials;
    auto holder = co_await storeNewKey(std::move(credentials), std::move(keyFile), *legacy);
    co_await store.remove(storeKey(k::key));
    co_return holder;
}

// A stored identity is checked, not trusted: a start killed between two writes of an earlier
// version, or a hand-edited file, must not leave the info route announcing one fingerprint
// while TLS presents another. The key is never replaced here.
// A fingerprint of another type than text (none here) is taken from the certificate alike.
QCoro::Task<> repairIdentity(PreferencesStore& store, QString certificate,
                             std::optional<QString> fingerprint, QString privateKey) {
    const Logger& log = Logger::get(QStringLiteral("Init"));
    if (!certificateMatchesKey(certificate, privateKey)) {
        const StoredSecurityContext context = certifyPrivateKey(privateKey);
        log.warning(QStringLiteral("The stored certificate does not belong to the private key: a "
                                   "new certificate was made for the key (fingerprint %1, was %2)")
                        .arg(context.certificateHash,
                             fingerprint.value_or(QStringLiteral("not a text"))));
        QList<std::pair<QString, QString>> identity{{storeKey(k::cert), context.certificate},
                                                    {storeKey(k::fingerprint), context.certificateHash}};
        co_await store.setStrings(std::move(identity));
        co_return;
    }
    const QString computed = certificateFingerprint(certificate);
    if (computed == fingerprint)
        co_return;
    if (fingerprint)
        log.warning(QStringLiteral("The stored fingerprint %1 is not that of the stored "
                                   "certificate; it is replaced by %2")
                        .arg(*fingerprint, computed));
    else
        log.warning(QStringLiteral("The stored fingerprint is not a text; it is replaced by %1, "
                                   "that of the stored certificate")
                        .arg(computed));
    co_await store.setString(storeKey(k::fingerprint), computed);
}

// How many stored devices are paired: they know this device by its fingerprint.
int pairedDeviceCount(const PreferencesStore& store) {
    int paired = 0;
    for (const QString& text : store.getStringListElements(storeKey(k::devices)).value_or(QStringList{})) {
        try {
            if (fromJsonText<FavoriteDevice>(text).isPaired())
                ++paired;
        } catch (const std::exception&) {
        }
    }
    return paired;
}

// The schema version as stored. A version that another program wrote as a text of digits counts
// as that number; any other value of another type counts as the current version: the store was
// migrated once, and taking it for a first start would show the welcome pages again and reset
// the colour.
std::optional<qint64> storedSchemaVersion(const PreferencesStore& store) {
    if (!store.containsKey(storeKey(k::version)))
        return std::nullopt;
    if (const auto version = store.getInt(storeKey(k::version)))
        return version;
    bool ok = false;
    const qint64 fromText = store.getString(storeKey(k::version)).value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? fromText : kSchemaVersion;
}

QString storageFolderPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw AppError(QStringLiteral("The application data folder is not available"));
    const QString folder = base + QStringLiteral("/glanceport");
    const Logger& log = Logger::get(QStringLiteral("Init"));
    // Made anew, the folder would lie on the disk below the mount point, and the screenshots
    // with it; it is made once the disk is back.
    if (const auto missing = folderMissingAbove(folder)) {
        log.warning(QStringLiteral("The storage folder %1 is not made: %2 is missing, as when "
                                   "its disk is not mounted; screenshots cannot be kept until "
                                   "it is back")
                        .arg(folder, *missing));
        return folder;
    }
    // Nothing needs the folder until a screenshot arrives or is taken, and each of those makes
    // it (or fails and says so) then: a folder that cannot be made now does not stop the start.
    try {
        ensurePrivateFolder(folder);
    } catch (const AppError& e) {
        log.warning(QStringLiteral("The storage folder cannot be made now; screenshots cannot "
                                   "be kept until it can"),
                    e.message());
    }
    return folder;
}
} // namespace

QCoro::Task<bool> migratePreferences(PreferencesStore& store) {
    const auto version = storedSchemaVersion(store);
    if (!version) {
        co_await store.setInt(storeKey(k::primaryColor), kDefaultPrimaryColor);
        co_await store.setBool(storeKey(k::welcomeCompleted), false);
        co_await store.setInt(storeKey(k::version), kSchemaVersion);
        co_return false;
    }
    const qint64 v = *version;
    if (v >= 2 && !store.containsKey(storeKey(k::welcomeCompleted)))
        co_await store.setBool(storeKey(k::welcomeCompleted), true);
    if (v <= 1) {
        co_await store.setInt(storeKey(k::primaryColor), kDefaultPrimaryColor);
        co_await store.setBool(storeKey(k::welcomeCompleted), false);
        for (const char* legacy : {k::windowPosX, k::windowPosY, k::windowWidth, k::windowHeight})
            co_await store.remove(storeKey(legacy));
    }
    if (v >= kSchemaVersion) {
        // A version of another type is written back as the number it stands for.
        if (!store.getInt(storeKey(k::version)))
            co_await store.setInt(storeKey(k::version), v);
        co_return false;
    }
    bool portMigrated = false;
    const auto port = store.getInt(storeKey(k::port));
    if (!port || *port == kLegacyPort) {
        co_await store.setInt(storeKey(k::port), kDefaultPort);
        portMigrated = true;
    }
    co_await store.setInt(storeKey(k::version), kSchemaVersion);
    co_return portMigrated;
}

QCoro::Task<std::shared_ptr<PersistenceService>> initPersistence() {
    return initPersistence(PersistenceSetup{});
}

QCoro::Task<std::shared_ptr<PersistenceService>> initPersistence(PersistenceSetup setup) {
    // This instance holds the lock: a damaged store may be replaced by its last good copy.
    auto store = PreferencesStore::open(setup.preferencesFile, true);
    // This instance holds the lock: no other write of the store can be under way.
    if (const int removed = PreferencesStore::removeLeftovers(setup.preferencesFile))
        Logger::get(QStringLiteral("Init"))
            .info(QStringLiteral("Unfinished preference writes removed: %1").arg(removed));

    LocaleSettings& locales = setup.locales ? *setup.locales : localeSettings();
    const StoredLocalePreference storedLocale(*store);
    co_await applyLocalePreference(locales, storedLocale);

    const bool portMigrated = co_await migratePreferences(*store);

    // A key write cut off by a kill leaves its temporary beside the key file (this instance
    // holds the lock: no other writes the key now).
    if (const int removed = removeKeyFileLeftovers(setup.keyFile))
        Logger::get(QStringLiteral("Init"))
            .fine(QStringLiteral("Unfinished key writes removed: %1").arg(removed));

    auto credentials = setup.credentials;
    if (!credentials)
        credentials = co_await openCredentialStore(setup.keyFile);
    credentials = co_await moveLegacyKey(*store, credentials, setup.keyFile);
    std::optional<QString> privateKey;
    int devicesToPairAgain = 0;
    // A fingerprint stored as another type than text still marks a stored identity; it is
    // recomputed from the certificate below.
    const bool fingerprintStored = store->containsKey(storeKey(k::fingerprint));
    const auto fingerprint = store->getString(storeKey(k::fingerprint));
    const auto certificate = store->getString(storeKey(k::cert));
    if (fingerprintStored)
        privateKey = co_await readStoredKey(credentials, setup.keyStoreBound);
    if (fingerprintStored && privateKey && certificate) {
        co_await repairIdentity(*store, *certificate, fingerprint, *privateKey);
    } else {
        if (fingerprintStored) {
            // Paired peers pin the old fingerprint and refuse the new one until they pair again.
            const int paired = pairedDeviceCount(*store);
            devicesToPairAgain = paired;
            Logger::get(QStringLiteral("Init"))
                .warning(QStringLiteral("This device's identity is incomplete (%1): a new key, "
                                        "certificate and fingerprint are made; %2 paired "
                                        "device(s) must pair again")
                             .arg(!privateKey ? QStringLiteral("the key store %1 has no private "
                                                               "key")
                                                    .arg(credentials->location())
                                              : QStringLiteral("no certificate is stored"))
                             .arg(paired));
        }
        const StoredSecurityContext context = generateSecurityContext();
        credentials = co_await storeNewKey(credentials, setup.keyFile, context.privateKey);
        // Certificate and fingerprint in one write: a kill leaves both old or both new.
        QList<std::pair<QString, QString>> identity{{storeKey(k::cert), context.certificate},
                                                    {storeKey(k::fingerprint), context.certificateHash}};
        co_await store->setStrings(std::move(identity));
        privateKey = context.privateKey;
    }

    if (!store->getString(storeKey(k::alias))) {
        const QString alias = co_await defaultDeviceAlias();
        co_await store->setString(storeKey(k::alias), alias);
    }

    co_return std::make_shared<PersistenceService>(store, credentials, storageFolderPath(),
                                                   portMigrated, privateKey, locales,
                                                   devicesToPairAgain);
}

} // namespace gp
