#pragma once
// Test isolation: a private network namespace, temporary homes, and running tasks to the end.

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <exception>
#include <optional>

#include <gtest/gtest.h>

namespace gp::test {

// Unshares the network namespace and brings its loopback up. Returns whether the process now
// is in a namespace of its own (false where it lacks the privilege).
bool enterPrivateNetworkNamespace();
bool inPrivateNetworkNamespace();

// Skips the current test unless the process is in its own network namespace.
#define GP_REQUIRE_PRIVATE_NETWORK()                                                               \
    do {                                                                                           \
        if (!::gp::test::inPrivateNetworkNamespace())                                              \
            GTEST_SKIP() << "needs a private network namespace (run as root)";                     \
    } while (0)

// A bus address where nothing listens.
QByteArray unreachableBusAddress();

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

namespace detail {
// QCoro's waitFor never returns when the task throws: catch inside, rethrow outside.
template <class T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr& error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}
inline QCoro::Task<bool> catching(QCoro::Task<> task, std::exception_ptr& error) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return true;
}
} // namespace detail

// Runs the task on the event loop until it completes and returns its result; an exception of
// the task is thrown here.
template <class T> T runTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    auto result = QCoro::waitFor(detail::catching(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
inline void runTask(QCoro::Task<>&& task) {
    std::exception_ptr error;
    QCoro::waitFor(detail::catching(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// Paths of the build tree: the program and its tools are in binDir(); the tests' own helper
// programs in build/tests/<folder>/, found by testProgram("e2e/capture_requester").
QString buildDir();
QString binDir();
QString sourceDir();
QString testProgram(const QString& folderAndName);

} // namespace gp::test
