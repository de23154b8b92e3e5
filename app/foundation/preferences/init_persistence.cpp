#include "foundation/preferences/init_persistence.h"

#include "foundation/app_error.h"
#include "foundation/device_info/this_device.h"
#include "foundation/logging/logger.h"
#include "foundation/preferences/preference_keys.h"
#include "foundation/preferences/private_folder.h"
#include "foundation/identity/security_context.h"

#include <QDir>
#include <QStandardPaths>

namespace gp {

namespace k = prefkeys;

namespace {
QString storeKey(const char* name) { return QString::fromLatin1(name); }

// The key of the stored identity, or none when the identity must be made anew. A store that
// cannot answer fails the start instead: a keyring that is not ready must not cost the pairings.
QCoro::Task<std::optional<QString>> readStoredKey(CredentialStore& credentials) {
    auto privateKey = co_await credentials.readKey();
    if (!privateKey && !credentials.answersAbsence())
        throw AppError(
            QStringLiteral("This device's identity is stored, but its private key cannot be read: "
                           "no Secret Service is on the session bus and there is no key file %1. "
                           "Start the keyring service and start the app again.")
                .arg(credentials.location()));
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
QCoro::Task<> repairIdentity(PreferencesStore& store, QString certificate, QString fingerprint,
                             QString privateKey) {
    const Logger& log = Logger::get(QStringLiteral("Init"));
    if (!certificateMatchesKey(certificate, privateKey)) {
        const StoredSecurityContext context = certifyPrivateKey(privateKey);
        log.warning(QStringLiteral("The stored certificate does not belong to the private key: a "
                                   "new certificate was made for the key (fingerprint %1, was %2)")
                        .arg(context.certificateHash, fingerprint));
        QList<std::pair<QString, QString>> identity{{storeKey(k::cert), context.certificate},
                                                    {storeKey(k::fingerprint), context.certificateHash}};
        co_await store.setStrings(std::move(identity));
        co_return;
    }
    const QString computed = certificateFingerprint(certificate);
    if (computed == fingerprint)
        co_return;
    log.warning(QStringLiteral("The stored fingerprint %1 is not that of the stored certificate; "
                               "it is replaced by %2")
                    .arg(fingerprint, computed));
    co_await store.setString(storeKey(k::fingerprint), computed);
}

QString storageFolderPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw AppError(QStringLiteral("The application data folder is not available"));
    const QString folder = base + QStringLiteral("/glanceport");
    ensurePrivateFolder(folder);
    return folder;
}
} // namespace

QCoro::Task<bool> migratePreferences(PreferencesStore& store) {
    const auto version = store.getInt(storeKey(k::version));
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
    if (v >= kSchemaVersion)
        co_return false;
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
    auto store = PreferencesStore::open(setup.preferencesFile);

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
    const auto fingerprint = store->getString(storeKey(k::fingerprint));
    const auto certificate = store->getString(storeKey(k::cert));
    if (fingerprint)
        privateKey = co_await readStoredKey(*credentials);
    if (fingerprint && privateKey && certificate) {
        co_await repairIdentity(*store, *certificate, *fingerprint, *privateKey);
    } else {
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
                                                   portMigrated, privateKey, locales);
}

} // namespace gp
