// The one-instance lock: what a kill or a damaged file leaves never holds up a start, while a
// live holder still does.

#include "composition/instance_channel.h"
#include "composition/single_instance.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Long enough that a start which waits for a holder is told apart from one that takes over at
// once; the live holder is waited for with the short one.
constexpr std::chrono::milliseconds kPatience(2000);
constexpr std::chrono::milliseconds kShortPatience(300);

// A pid that no process has now: a child that has ended and been reaped.
qint64 pidOfAnEndedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QByteArray firstLine(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

struct LeftLockCase {
    const char* name;
    QByteArray (*contents)();
};

void PrintTo(const LeftLockCase& row, std::ostream* out) {
    *out << row.name;
}

// A home and a runtime folder of the test's own.
class LockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The application's end would stop the channel that a taken lock opened; the test's does not
    // come before the leak check.
    void TearDown() override { instanceChannel().stop(); }
    QTemporaryDir m_runtime;
    test::TemporaryHome m_home;
};

class LeftLock : public LockFolder, public ::testing::WithParamInterface<LeftLockCase> {};

// A kill between making the file and writing into it, a file that something else wrote, and a
// holder that died: each start takes the lock at once.
TEST_P(LeftLock, IsTakenOverAtOnce) {
    const QString path = m_home.configDir() + "/glanceport/" + GetParam().name + ".lock";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().contents());
    file.close();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(test::runTask(takeInstanceLockOrHandOver(path, kPatience)));
    EXPECT_LT(clock.elapsed(), kPatience.count());
    EXPECT_EQ(firstLine(path), QByteArray::number(QCoreApplication::applicationPid()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LeftLock,
    ::testing::Values(LeftLockCase{"Empty", [] { return QByteArray(); }},
                      LeftLockCase{"Garbage", [] { return QByteArray("\x01\xff{not a pid\n\n"); }},
                      LeftLockCase{"Zero", [] { return QByteArray("0\nglanceport\n"); }},
                      LeftLockCase{"DeadHolder",
                                   [] {
                                       return QByteArray::number(pidOfAnEndedProcess()) +
                                              "\nglanceport\n" +
                                              QSysInfo::machineHostName().toUtf8() + "\n";
                                   }}),
    [](const auto& test) { return std::string(test.param.name); });

// A holder that is alive keeps the lock, whatever its file holds: this start asks it to show
// and, without an answer, says that it does not answer.
TEST_F(LockFolder, HeldByALiveProcessWhoseFileIsEmptyIsNotTaken) {
    const QString path = m_home.configDir() + "/glanceport/held.lock";
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A child that holds the kernel lock and writes nothing into the file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const QByteArray name = QFile::encodeName(path);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "h", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_THROW(test::runTask(takeInstanceLockOrHandOver(path, kShortPatience)),
                 HolderNotAnswering);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The holder is gone: the lock is free again.
    EXPECT_FALSE(test::runTask(takeInstanceLockOrHandOver(path, kShortPatience)));
}

} // namespace
