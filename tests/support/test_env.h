#pragma once
// Test isolation: a private network namespace, temporary homes, and running tasks to the end.

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gp::test {

// Unshares the network namespace and brings its loopback up. Returns whether the process now
// is in a namespace of its own (false where it lacks the privilege).
bool enterPrivateNetworkNamespace();
bool inPrivateNetworkNamespace();

// Skips the current test unless the process is in its own network namespace.
#define GP_REQUIRE_PRIVATE_NETWORK()                                                              \
    do {                                                                                          \
        if (!::gp::test::inPrivateNetworkNamespace())                                             \
            GTEST_SKIP() << "needs a private network namespace (run as root)";                    \
    } while (0)

// A temporary HOME with XDG folders inside it, set for this process while it lives.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    QString path() const { return m_dir.path(); }
    QString configDir() const { return m_dir.path() + "/.config"; }
    QString dataDir() const { return m_dir.path() + "/.local/share"; }
    // The same folders as an environment for a child process.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldConfig, m_oldData, m_oldCache;
};

// Runs the task on the event loop until it completes and returns its result.
template <class T> T runTask(QCoro::Task<T>&& task) { return QCoro::waitFor(std::move(task)); }
inline void runTask(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

// Paths of the build tree.
QString buildDir();
QString binDir();
QString sourceDir();

} // namespace gp::test
