#include "foundation/preferences/init_persistence.h"

#include "foundation/app_error.h"
#include "foundation/device_info/this_device.h"
#include "foundation/preferences/preference_keys.h"
#include "peer_link/security/security_context.h"

#include <QDir>
#include <QStandardPaths>

namespace gp {

namespace k = prefkeys;

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }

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

// Moves a key left in the preferences by an earlier version into the credential store. It
// leaves the preferences only after the credential store confirmed the write.
QCoro::Task<> moveLegacyKey(PreferencesStore& store, CredentialStore& credentials) {
    const auto legacy = store.getString(key(k::key));
    if (!legacy)
        co_return;
    co_await credentials.writeKey(*legacy);
    co_await store.remove(key(k::key));
}

QString storageFolderPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        throw AppError(QStringLiteral("The application data folder is not available"));
    return base + QStringLiteral("/glanceport");
}
} // namespace

QCoro::Task<bool> migratePreferences(PreferencesStore& store) {
    const auto version = store.getInt(key(k::version));
    if (!version) {
        co_await store.setInt(key(k::primaryColor), kDefaultPrimaryColor);
        co_await store.setBool(key(k::welcomeCompleted), false);
        co_await store.setInt(key(k::version), kSchemaVersion);
        co_return false;
    }
    const qint64 v = *version;
    if (v >= 2 && !store.containsKey(key(k::welcomeCompleted)))
        co_await store.setBool(key(k::welcomeCompleted), true);
    if (v <= 1) {
        co_await store.setInt(key(k::primaryColor), kDefaultPrimaryColor);
        co_await store.setBool(key(k::welcomeCompleted), false);
        for (const char* legacy : {k::windowPosX, k::windowPosY, k::windowWidth, k::windowHeight})
            co_await store.remove(key(legacy));
    }
    if (v >= kSchemaVersion)
        co_return false;
    bool portMigrated = false;
    const auto port = store.getInt(key(k::port));
    if (!port || *port == kLegacyPort) {
        co_await store.setInt(key(k::port), kDefaultPort);
        portMigrated = true;
    }
    co_await store.setInt(key(k::version), kSchemaVersion);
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

    auto credentials = setup.credentials;
    if (!credentials)
        credentials = co_await openCredentialStore(setup.keyFile);
    co_await moveLegacyKey(*store, *credentials);
    std::optional<QString> privateKey;
    bool renew = !store->getString(key(k::fingerprint)).has_value();
    if (!renew) {
        privateKey = co_await readStoredKey(*credentials);
        renew = !privateKey || !store->getString(key(k::cert)).has_value();
    }
    if (renew) {
        const StoredSecurityContext context = generateSecurityContext();
        co_await credentials->writeKey(context.privateKey);
        co_await store->setString(key(k::cert), context.certificate);
        co_await store->setString(key(k::fingerprint), context.certificateHash);
        privateKey = context.privateKey;
    }

    if (!store->getString(key(k::alias))) {
        const QString alias = co_await defaultDeviceAlias();
        co_await store->setString(key(k::alias), alias);
    }

    co_return std::make_shared<PersistenceService>(store, credentials, storageFolderPath(),
                                                   portMigrated, privateKey, locales);
}

} // namespace gp
