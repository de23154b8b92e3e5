/*
 * Creates missing folders from the topmost missing one down, then makes sure that group and others
 * have no rights on the last one. The path is made absolute and cleaned first, which the recursion
 * over parents relies on, and the first system call that fails ends the work with an exception.
 */
#include "foundation/preferences/private_folder.h"

#include "foundation/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace gp {

namespace {
// `what` holds %1 for the folder.
[[noreturn]] void fail(const QString& path, int error,
                       const char* what = "Cannot create the folder %1") {
    throw AppError(QString::fromLatin1(what).arg(path) + QStringLiteral(": ") +
                   QString::fromLocal8Bit(std::strerror(error)));
}

void makeFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            fail(path, ENOTDIR);
        return;
    }
    if (errno != ENOENT)
        fail(path, errno);
    // The root is its own parent, so the recursion ends there at the latest.
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path)
        makeFolder(parent);
    // mkdir applies the umask; the chmod afterwards makes the mode exact.
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
        fail(path, errno);
    if (::chmod(native.constData(), S_IRWXU) != 0)
        fail(path, errno);
}
} // namespace

void ensurePrivateFolder(const QString& path) {
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    makeFolder(folder);
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        fail(folder, errno);
    // The mask only takes rights away: 0755 becomes 0700, but 0550 becomes 0500, without gaining
    // owner write.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
        ::chmod(native.constData(), info.st_mode & S_IRWXU) != 0)
        fail(folder, errno, "Cannot make the folder %1 private");
}

} // namespace gp
