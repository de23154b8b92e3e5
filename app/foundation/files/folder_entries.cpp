/*
 * Walks one folder with the POSIX directory calls and hands each entry's name and kind to a
 * callback, in the order the system lists them. The kind comes from the listing itself; only an
 * entry listed as DT_UNKNOWN costs a further call for its mode, which kindOfMode turns into the
 * same kinds.
 */
#include "foundation/files/folder_entries.h"

#include <QFile>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace gp {

namespace {
FolderEntryKind kindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return FolderEntryKind::file;
    if (S_ISDIR(mode))
        return FolderEntryKind::folder;
    if (S_ISLNK(mode))
        return FolderEntryKind::link;
    return FolderEntryKind::other;
}
} // namespace

void forEachFolderEntry(const QString& folder,
                        const std::function<void(const char* name, FolderEntryKind kind)>& visit) {
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        FolderEntryKind kind = FolderEntryKind::other;
        switch (entry->d_type) {
        case DT_REG: kind = FolderEntryKind::file; break;
        case DT_DIR: kind = FolderEntryKind::folder; break;
        case DT_LNK: kind = FolderEntryKind::link; break;
        case DT_UNKNOWN: {
            struct stat info {};
            // AT_SYMLINK_NOFOLLOW reports a link as a link, not as its target; an entry that
            // vanished meanwhile is skipped.
            if (::fstatat(::dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            kind = kindOfMode(info.st_mode);
            break;
        }
        default: break;
        }
        // The name lies in the listing's own buffer, so a visitor must copy it to keep it.
        visit(name, kind);
    }
    ::closedir(listing);
}

} // namespace gp
