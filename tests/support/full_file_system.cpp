#include "support/full_file_system.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace gp::test {

namespace {
QString fillerPath(const QString& folder) {
    return folder + QStringLiteral("/.filler");
}
} // namespace

FullFileSystem::FullFileSystem(qint64 bytes, const QString& mountPoint)
    : m_path(mountPoint.isEmpty() ? m_dir.path() : mountPoint) {
    if (!m_dir.isValid() || !QDir().mkpath(m_path))
        return;
    // The thread gets a mount namespace of its own once; later instances mount inside it. No
    // mount may propagate back to the machine's namespace.
    static const bool privateNamespace =
        ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!privateNamespace)
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    m_mounted = ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs",
                        MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

FullFileSystem::~FullFileSystem() {
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

void FullFileSystem::fill() {
    const int fd = ::open(QFile::encodeName(fillerPath(path())).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    // The last part of a page, when the file system has one left.
    while (::write(fd, block.constData(), 1) > 0) {
    }
    ::close(fd);
}

QString FullFileSystem::fillAfterWriting(const QString& name, const QByteArray& bytes) {
    const QString filePath = path() + "/" + name;
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    fill();
    return filePath;
}

void FullFileSystem::makeRoom() {
    QFile::remove(fillerPath(path()));
}

} // namespace gp::test
