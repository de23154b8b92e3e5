#pragma once
// The entries of one folder, unsorted, each with its kind as the folder's listing gives it: no
// look at each entry and no text made for it, so that a folder of thousands of screenshots is
// walked in a moment. A file system that lists no kinds has each entry looked at (without
// following links).

#include <QString>

#include <functional>

namespace gp {

enum class FolderEntryKind { file, folder, link, other };

// Calls `visit` with each entry's name (bytes as the file system holds them; "." and ".."
// left out) and kind. A folder that cannot be opened has no entries.
void forEachFolderEntry(const QString& folder,
                        const std::function<void(const char* name, FolderEntryKind kind)>& visit);

} // namespace gp
