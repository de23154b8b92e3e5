#pragma once
// Opening the preferences at start-up: the locale, the schema migration, the TLS identity and
// the device alias, in that order.

#include "foundation/preferences/persistence_service.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace gp {

struct PersistenceSetup {
    QString preferencesFile = PreferencesStore::defaultFilePath();
    QString keyFile = defaultKeyFilePath();
    // Null: the key file when it exists, else the Secret Service, else a new key file.
    std::shared_ptr<CredentialStore> credentials;
    // Null: the app-wide locale settings.
    LocaleSettings* locales = nullptr;
    // How long the start waits for the key store to give the stored key: a keyring that hangs
    // must not hold the start with nothing on screen for the bus's own time-outs.
    std::chrono::milliseconds keyStoreBound{5000};
};

QCoro::Task<std::shared_ptr<PersistenceService>> initPersistence(PersistenceSetup setup);
// With the default setup. g++ 12 [default-arguments]
QCoro::Task<std::shared_ptr<PersistenceService>> initPersistence();

// The schema migration to version 3 on its own; yields whether the port was moved to 41283.
QCoro::Task<bool> migratePreferences(PreferencesStore& store);

} // namespace gp
