#include "foundation/files/file_saver.h"

#include "foundation/files/folder_entries.h"
#include "foundation/files/upload_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace gp {

namespace {

// Splits the POSIX way: a leading "/" is a component of its own, empty ones are dropped.
QStringList splitPosix(const QString& path) {
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    components += path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components;
}

QString joinPath(const QString& directory, const QString& name) {
    if (directory.isEmpty())
        return name;
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

// A file (or a link that points nowhere, which a write would follow) is in the way; a folder
// of the same name is not.
bool fileTaken(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink())
        return !info.isDir();
    return info.exists() && !info.isDir();
}

void createFolder(const QString& directory) {
    if (!QDir().mkpath(directory))
        throw FileSystemError(QStringLiteral("Creation failed"), directory);
}

// The peer is told the reason without the path, which is this machine's.
void refuseFolderOfAMissingDisk(const QString& directory) {
    if (folderMissingAbove(directory))
        throw FileSystemError(QStringLiteral("Creation refused: a folder above it is missing, as "
                                             "when its disk is not mounted"),
                              directory);
}

bool isInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/'))
                                                 ? folder
                                                 : folder + QLatin1Char('/'));
}

constexpr const char* kTemporaryPrefix = ".glanceport-";
constexpr const char* kTemporarySuffix = ".uploading";
constexpr int kTemporaryRandomLength = 16;

// A temporary upload file of ours, by its name alone.
bool isUploadLeftover(const QString& fileName) {
    static const QRegularExpression current(
        QStringLiteral(R"(^\.glanceport-[0-9a-f]{16}\.uploading$)"));
    // Earlier versions: "." + final name + "." + session id + "." + random id + ".uploading".
    static const QRegularExpression earlier(
        QStringLiteral(R"(^\..+\.[0-9a-f]{32}\.[0-9a-f]{32}\.uploading$)"));
    return current.match(fileName).hasMatch() || earlier.match(fileName).hasMatch();
}

qsizetype utf8Length(const QString& text) {
    return text.toUtf8().size();
}

// The numbered name, its stem shortened where the number would make it too long to store.
QString candidateName(const QString& name, int attempt) {
    if (attempt == 1)
        return name;
    QString numbered = numberedFileName(name, attempt);
    QString base = name;
    for (qsizetype excess = utf8Length(numbered) - kMaxFileNameBytes; excess > 0;
         excess = utf8Length(numbered) - kMaxFileNameBytes) {
        base = fitFileNameLength(base, int(utf8Length(base) - excess));
        numbered = numberedFileName(base, attempt);
    }
    return numbered;
}

// Characters that a shown name must not carry: controls, and the marks, embeddings,
// overrides and isolates that reorder text ("invoice<U+202E>gnp.exe" shows as ...exe.png).
bool isHiddenControl(char16_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The longest extension (with its dot, in bytes) that shortening keeps.
constexpr int kKeptExtensionBytes = 32;

FileSystemError noFreeName(const QString& path) {
    return FileSystemError(QStringLiteral("Could not find an available file name after %1 attempts")
                               .arg(kMaxFileNameAttempts),
                           path);
}

QString osErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Copies without ever replacing an existing destination; a failed copy leaves nothing there.
void copyExclusively(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot open file"), from, source.errorString());
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (fileTaken(to))
            throw UploadException(QStringLiteral("WRITE_FAILED"),
                                  QStringLiteral("Destination already exists: ") + to);
        throw FileSystemError(QStringLiteral("Cannot create file"), to, target.errorString());
    }
    QByteArray buffer;
    while (!source.atEnd()) {
        buffer = source.read(1 << 20);
        if (buffer.isEmpty() && source.error() != QFileDevice::NoError)
            break;
        if (target.write(buffer) != buffer.size())
            break;
    }
    bool ok = source.error() == QFileDevice::NoError && target.error() == QFileDevice::NoError &&
              target.flush();
    // The copy is acknowledged like a renamed file: its bytes are on the disk first.
    int syncError = 0;
    if (ok && ::fdatasync(target.handle()) != 0) {
        syncError = errno;
        ok = false;
    }
    if (!ok) {
        QString error =
            target.error() != QFileDevice::NoError ? target.errorString() : source.errorString();
        if (syncError != 0)
            error = osErrorText(syncError);
        target.close();
        deleteFileIfExistsNow(to);
        throw FileSystemError(QStringLiteral("Cannot copy file"), to, error);
    }
}

// Makes a name just given to a file in `directory` survive a power cut: a rename lives in the
// folder, and flushing the file's data does not reach it. 0 or the errno.
int syncDirectory(const QString& directory) {
    const int fd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

QString safeRelativePath(const QString& name) {
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    for (QString component : splitPosix(path)) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            continue;
        for (QChar& c : component) {
            if (c == QLatin1Char(':') || c == QLatin1Char('/') || isHiddenControl(c.unicode()))
                c = QLatin1Char('_');
        }
        component = fitFileNameLength(component);
        // The start-up removes files of these names as the remains of cut-off uploads.
        if (isUploadLeftover(component))
            component[0] = QLatin1Char('_');
        kept << component;
    }
    // A name of thousands of folders would make as many; the file keeps its own name.
    if (kept.size() > kMaxNameFolders + 1)
        kept.remove(kMaxNameFolders, kept.size() - kMaxNameFolders - 1);
    return kept.isEmpty() ? QStringLiteral("file") : kept.join(QLatin1Char('/'));
}

QString fitFileNameLength(const QString& name, int maxBytes) {
    if (utf8Length(name) <= maxBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension;
    if (dot > 0 && utf8Length(name.mid(dot)) <= std::min(kKeptExtensionBytes, maxBytes / 2))
        extension = name.mid(dot);
    const QString stem = extension.isEmpty() ? name : name.left(dot);
    qsizetype budget = maxBytes - utf8Length(extension);
    qsizetype end = 0;
    // Whole code points only: a surrogate pair is one character of four bytes.
    while (end < stem.size()) {
        const bool pair = stem.at(end).isHighSurrogate() && end + 1 < stem.size() &&
                          stem.at(end + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype bytes = utf8Length(stem.mid(end, units));
        if (bytes > budget)
            break;
        budget -= bytes;
        end += units;
    }
    return stem.left(end) + extension;
}

QString numberedFileName(const QString& name, int n) {
    static const QRegularExpression numbered(QStringLiteral("^(.*)(?:-(\\d+))$"));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    const auto match = numbered.match(stem);
    if (match.hasMatch())
        stem = match.captured(1);
    QString result = stem + QLatin1Char('-') + QString::number(n);
    if (!extension.isEmpty())
        result += QLatin1Char('.') + extension;
    return result;
}

std::optional<QString> folderMissingAbove(const QString& folder) {
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo::exists(path))
        return std::nullopt;
    QString missing = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(missing))
        return std::nullopt;
    for (QString above = QFileInfo(missing).absolutePath();
         above != missing && !QFileInfo::exists(above);
         above = QFileInfo(missing).absolutePath())
        missing = above;
    const QString existing = QFileInfo(missing).absolutePath();
    // Without a home of its own ("/" when HOME is not set) nothing counts as inside it.
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home != QDir::rootPath() && QFileInfo(home).isDir() && isInside(existing, home))
        return std::nullopt;
    return missing;
}

QCoro::Task<QString> uniqueFilePath(QString directory, QString name) {
    refuseFolderOfAMissingDisk(directory);
    createFolder(directory);
    for (int attempt = 1; attempt <= kMaxFileNameAttempts; ++attempt) {
        const QString candidate = joinPath(directory, candidateName(name, attempt));
        if (!fileTaken(candidate))
            co_return candidate;
    }
    throw noFreeName(joinPath(directory, name));
}

QCoro::Task<QString> uniqueSessionFilePath(QString desiredName, QString directory,
                                           QSet<QString> reserved) {
    QStringList components = splitPosix(safeRelativePath(desiredName));
    const QString baseName = components.takeLast();
    QString folder = directory;
    for (const QString& component : components)
        folder = joinPath(folder, component);
    refuseFolderOfAMissingDisk(directory);
    createFolder(folder);
    for (int attempt = 1; attempt <= kMaxFileNameAttempts; ++attempt) {
        const QString name = candidateName(baseName, attempt);
        const QString candidate = joinPath(folder, name);
        if (reserved.contains(candidate) || isUploadLeftover(name))
            continue;
        if (!fileTaken(candidate))
            co_return candidate;
    }
    throw noFreeName(joinPath(folder, baseName));
}

QString temporaryUploadPath(const QString& finalPath) {
    const QString random = QUuid::createUuid().toString(QUuid::Id128).left(kTemporaryRandomLength);
    return joinPath(QFileInfo(finalPath).path(),
                    QLatin1String(kTemporaryPrefix) + random + QLatin1String(kTemporarySuffix));
}

int removeUploadLeftovers(const QString& storageFolder) {
    int removed = 0;
    // Only hidden names ending so can be a leftover: the other entries of a gallery of thousands
    // of files cost no text and no look at the disk.
    const QString folder = storageFolder.endsWith(QLatin1Char('/')) ? storageFolder
                                                                     : storageFolder + QLatin1Char('/');
    forEachFolderEntry(storageFolder, [&](const char* name, FolderEntryKind kind) {
        if (kind == FolderEntryKind::folder) {
            removed += removeUploadLeftovers(folder + QFile::decodeName(name));
            return;
        }
        static constexpr char kEnd[] = ".uploading";
        const std::size_t size = std::strlen(name);
        if (kind != FolderEntryKind::file || name[0] != '.' || size < sizeof kEnd ||
            std::strcmp(name + size - (sizeof kEnd - 1), kEnd) != 0)
            return;
        const QString fileName = QFile::decodeName(name);
        if (isUploadLeftover(fileName) && QFile::remove(folder + fileName))
            ++removed;
    });
    return removed;
}

QCoro::Task<> moveIntoPlace(QString temporaryPath, QString finalPath) {
    if (fileTaken(finalPath))
        throw UploadException(QStringLiteral("WRITE_FAILED"),
                              QStringLiteral("Destination already exists: ") + finalPath);
    const QByteArray from = QFile::encodeName(temporaryPath);
    const QByteArray to = QFile::encodeName(finalPath);
    // No-replace rename: a file that appears at the final name meanwhile is never overwritten.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST)
            throw UploadException(QStringLiteral("WRITE_FAILED"),
                                  QStringLiteral("Destination already exists: ") + finalPath);
        if (error != EXDEV && error != EINVAL && error != ENOSYS)
            // The message is told to the peer, the path only logged: it is this machine's.
            throw FileSystemError(QStringLiteral("Cannot rename file"), finalPath,
                                  osErrorText(error));
        // Another volume, or a file system without no-replace renames: copy, then remove.
        copyExclusively(temporaryPath, finalPath);
        deleteFileIfExistsNow(temporaryPath);
    }
    // The file is acknowledged once it is in place: its name must be on the disk too. When
    // that fails, nothing stays behind under the final name.
    if (const int error = syncDirectory(QFileInfo(finalPath).absolutePath())) {
        deleteFileIfExistsNow(finalPath);
        throw FileSystemError(QStringLiteral("Flush failed"), finalPath, osErrorText(error),
                              error);
    }
    co_return;
}

void deleteFileIfExistsNow(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        QFile::remove(path);
}

QCoro::Task<> deleteFileIfExists(QString path) {
    deleteFileIfExistsNow(path);
    co_return;
}

QString relativeToDirectory(const QString& path, const QString& directory) {
    const QString prefix = directory + QLatin1Char('/');
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

} // namespace gp
