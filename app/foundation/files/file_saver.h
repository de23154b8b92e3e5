#pragma once
// File names and moves for incoming files: a name from a peer made safe, a free name found,
// a hidden temporary file beside the final one, and a move that never overwrites.

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <optional>

namespace gp {

// The most names that uniqueFilePath tries: the plain name, then the numbers 2 to 10000.
inline constexpr int kMaxFileNameAttempts = 10000;

// The longest name of one folder entry that the file systems we store to take, in bytes.
inline constexpr int kMaxFileNameBytes = 255;
// The most sub-folders that a peer's name keeps; deeper ones are dropped.
inline constexpr int kMaxNameFolders = 8;

// A relative path that stays inside the folder it is joined to: "\" read as "/", "." and ".."
// dropped (not resolved), ":", "/", control characters (C0, DEL, C1) and the controls that
// reorder shown text replaced by "_"; each component shortened to kMaxFileNameBytes keeping
// its extension, at most kMaxNameFolders folders, and never a name of our temporary files;
// "file" when empty.
QString safeRelativePath(const QString& name);

// `name` cut to at most `maxBytes` bytes of UTF-8, keeping a short extension and never
// splitting a character; unchanged when it fits.
QString fitFileNameLength(const QString& name, int maxBytes = kMaxFileNameBytes);

// The name with "-n" before its (lower-cased) extension, replacing a "-digits" suffix.
QString numberedFileName(const QString& name, int n);

// When making the folder `folder` would also make folders above it outside the user's home
// directory, the topmost of those: the sign of a disk that is not mounted (or of a home that is
// gone), where a folder made anew would put the files on the disk below the mount point. None
// when the folder exists, when only the folder itself is missing, or when what is missing lies
// inside the home directory (a new account has no data folder yet).
std::optional<QString> folderMissingAbove(const QString& folder);

// A path in `directory` at which no file exists yet; creates the folder first, unless
// folderMissingAbove says its disk is gone. Throws FileSystemError then, and when all names are
// taken. It reserves nothing: see reserveFilePath.
QCoro::Task<QString> uniqueFilePath(QString directory, QString name);

// The same search for a file of a receive session: `desiredName` may hold sub-folders (made
// below `directory`), and the paths in `reserved` (given to other files of the session) are
// skipped.
QCoro::Task<QString> uniqueSessionFilePath(QString desiredName, QString directory,
                                           QSet<QString> reserved);

// The hidden name beside `finalPath` that an upload is written to until it is complete: a fixed
// prefix and a short random part, so that any name the folder can hold can be received.
QString temporaryUploadPath(const QString& finalPath);

// Removes what uploads cut off by a quit or a kill left behind in the storage folder and its
// sub-folders: only files of the temporary names above (and of the longer form that earlier
// versions wrote), never following a link. Answers how many it removed.
int removeUploadLeftovers(const QString& storageFolder);

// Moves the finished file to its final name; throws UploadException "WRITE_FAILED" when the
// final name is taken, and never leaves a partial copy there.
QCoro::Task<> moveIntoPlace(QString temporaryPath, QString finalPath);

// Deletes a file if one exists; never fails.
QCoro::Task<> deleteFileIfExists(QString path);
// The synchronous form, for clean-up paths that cannot wait.
void deleteFileIfExistsNow(const QString& path);

// `path` relative to `directory` when it lies inside it, else `path` unchanged.
QString relativeToDirectory(const QString& path, const QString& directory);

} // namespace gp
