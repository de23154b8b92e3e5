#include "screens/network_log/reset_all_data.h"

#include "foundation/logging/logger.h"
#include "foundation/preferences/persistence_service.h"

#include <QDir>
#include <QFileInfo>

namespace gp {

std::optional<QString> unsafeStorageFolder(const QString& folder, const QString& home) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QStringLiteral("not an absolute path");
    const QString clean = QDir::cleanPath(folder);
    if (clean == QStringLiteral("/"))
        return QStringLiteral("the root folder");
    if (!home.isEmpty() && clean == QDir::cleanPath(home))
        return QStringLiteral("the home folder");
    if (!clean.endsWith(QStringLiteral("/glanceport")))
        return QStringLiteral("not a folder named glanceport");
    if (QFileInfo(clean).isSymLink())
        return QStringLiteral("a symbolic link");
    return std::nullopt;
}

QCoro::Task<> resetAllData(PersistenceService& persistence) {
    const QString folder = persistence.storageFolder();
    const Logger& log = Logger::get(QStringLiteral("Reset"));
    if (const auto reason = unsafeStorageFolder(folder, QDir::homePath())) {
        log.warning(
            QStringLiteral("The storage folder \"%1\" is not deleted: %2").arg(folder, *reason));
    } else if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively()) {
        // Links inside are removed, never followed. What could not go stays; the reset goes on.
        log.warning(
            QStringLiteral("The storage folder %1 could not be deleted entirely").arg(folder));
    }
    PreferencesStore& preferences = persistence.preferences();
    co_await preferences.clearAll();
    // The paired list, the gallery and the window bounds held in memory would write themselves
    // back; the next start must be a first start.
    preferences.dropLaterWrites();
    co_await persistence.credentials().removeKey();
    log.info(QStringLiteral("All data was reset"));
}

} // namespace gp
