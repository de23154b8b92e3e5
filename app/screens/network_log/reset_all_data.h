#pragma once
// The reset: deletes the received and imported files, every stored preference and the private
// key, so that the next start is a first start. This process stores nothing after it.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace gp {

class PersistenceService;

// Why the folder must not be deleted recursively, or none when it may be: it must be an
// absolute path that is neither "/" nor the home folder, end in "/glanceport" and not be a
// symbolic link. A wrong storage path must never cost the user other files.
std::optional<QString> unsafeStorageFolder(const QString& folder, const QString& home);

// Deletes the storage folder (when it is safe to; errors ignored), clears the preferences and
// stops their writes, then removes the private key. Fails when the preferences or the key
// could not be removed.
QCoro::Task<> resetAllData(PersistenceService& persistence);

} // namespace gp
