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
[[noreturn]] void fail(const QString& path, int error, const char* what = "create") {
    throw AppError(
        QStringLiteral("Cannot %1 the folder %2: %3")
            .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error))));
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
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
        ::chmod(native.constData(), info.st_mode & S_IRWXU) != 0)
        fail(folder, errno, "make private");
}

} // namespace gp
