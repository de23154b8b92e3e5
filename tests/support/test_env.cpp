/*
 * Cuts a test process off from the machine's network and from the user's home. Network isolation
 * is one process-wide flag, set by entering the namespace and read by the tests that need it; home
 * isolation swaps four environment variables while a TemporaryHome lives. The path functions join
 * names to directories fixed at compile time.
 */
#include "support/test_env.h"

#include <QDir>
#include <QStandardPaths>

#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gp::test {

namespace {
bool g_private = false;

bool bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the flags first so that the write adds IFF_UP and keeps the rest.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags |= IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}
} // namespace

bool enterPrivateNetworkNamespace() {
    if (g_private)
        return true;
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    g_private = bringLoopbackUp();
    return g_private;
}

bool inPrivateNetworkNamespace() {
    return g_private;
}

TemporaryHome::TemporaryHome()
    : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_oldData(qgetenv("XDG_DATA_HOME")), m_oldCache(qgetenv("XDG_CACHE_HOME")) {
    QDir().mkpath(configDir());
    QDir().mkpath(dataDir());
    QDir().mkpath(path() + "/.cache");
    qputenv("HOME", path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configDir().toUtf8());
    qputenv("XDG_DATA_HOME", dataDir().toUtf8());
    qputenv("XDG_CACHE_HOME", (path() + "/.cache").toUtf8());
}

TemporaryHome::~TemporaryHome() {
    // A variable that was unset was saved as a null array and is unset again, while one set to an
    // empty value is put back as empty.
    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("HOME", m_oldHome);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_CACHE_HOME", m_oldCache);
}

QProcessEnvironment TemporaryHome::environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", path());
    env.insert("XDG_CONFIG_HOME", configDir());
    env.insert("XDG_DATA_HOME", dataDir());
    env.insert("XDG_CACHE_HOME", path() + "/.cache");
    return env;
}

QByteArray unreachableBusAddress() {
    return "unix:path=/nonexistent/glanceport-tests/no-system-bus";
}

QString buildDir() {
    return QStringLiteral(GP_BUILD_DIR);
}
QString binDir() {
    return buildDir() + QStringLiteral("/bin");
}
QString sourceDir() {
    return QStringLiteral(GP_SOURCE_DIR);
}
QString testProgram(const QString& folderAndName) {
    return buildDir() + QStringLiteral("/tests/") + folderAndName;
}

} // namespace gp::test
