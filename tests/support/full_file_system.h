#pragma once
// A small tmpfs that a test can fill to its last block, mounted in a mount namespace of the
// calling thread's own: writes into it fail with ENOSPC as on a full disk, and nothing of it is
// seen outside the test.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace gp::test {

class FullFileSystem {
public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages) on `mountPoint` (made when missing),
    // or on a temporary folder. Needs root; mounted() says whether it worked.
    explicit FullFileSystem(qint64 bytes = 256 * 1024, const QString& mountPoint = {});
    ~FullFileSystem();
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_path; }

    // Takes every free block with a filler file, so that the next write of any size fails.
    void fill();
    // Writes `bytes` into the file `name` in it and then fills it: a file that was there before
    // the disk ran full. Answers the file's path, empty when the file could not be written.
    QString fillAfterWriting(const QString& name, const QByteArray& bytes);
    // Gives the blocks of the filler back.
    void makeRoom();

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

#define GP_REQUIRE_MOUNTED(fs)                                                                     \
    do {                                                                                           \
        if (!(fs).mounted())                                                                       \
            GTEST_SKIP() << "needs a private mount namespace and a tmpfs (run as root)";           \
    } while (0)

} // namespace gp::test
