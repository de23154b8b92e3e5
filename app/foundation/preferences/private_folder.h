#pragma once
// The folders that hold the app's own files (preferences, key, gallery files) are readable by
// this user only, whatever the umask.

#include <QString>

namespace gp {

// Creates `path` and each missing parent with mode 0700, and narrows `path` itself to 0700
// when it exists with access for others: another user must not be able to add or replace a
// file in it. Throws AppError naming the folder and the system's reason.
void ensurePrivateFolder(const QString& path);

} // namespace gp
