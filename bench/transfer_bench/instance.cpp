/*
 * Runs the app, or a program standing in for it, as child processes with private home folders, and
 * learns what they do from the text they print. Preferences go into an instance's home before
 * start(), which launches the process and waits for the log line of its server; stop() ends it and
 * returns its exit code. All output gathers in m_output, which start() clears, and waitForOutput
 * and askCapture search it from an offset, so an offset is good for one run only. XDisplay
 * supplies the X server that instances can draw on and must outlive their use of it. The network
 * namespace has to be entered before any child starts, since children inherit it.
 */
#include "instance.h"

#include "foundation/identity/security_context.h"
#include "foundation/preferences/preference_keys.h"
#include "foundation/preferences/preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>

#include <csignal>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

using namespace std::chrono_literals;

namespace {
const QByteArray kServerStarted = "[Server] Server started.";

bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed while the file is still empty, so the private key is never on disk under the wider
    // default mode.
    file.setPermissions(permissions);
    return file.write(content) == content.size();
}
} // namespace

bool enterOwnNetworkNamespace() {
    // Needs the CAP_SYS_ADMIN capability, else it fails and the result is false. It moves only the
    // calling thread, so it belongs before other threads are started.
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first because SIOCSIFFLAGS replaces the whole set; IFF_UP is then added
    // to what was there.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
    loopback.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
    ::close(fd);
    return up;
}

void endWithParent(QProcess& process) {
    // Runs in the child between fork and exec, so it must be set before start() and may make only
    // async-signal-safe calls. Linux ties the signal to the thread that started the child, not to
    // the whole parent process, so that thread has to live on.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

QString binPath(const QString& program) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + program;
}

// The name is also the folder's name, so two instances under one root need different names or they
// would share a home.
Instance::Instance(QString name, const QString& root, int port)
    : m_name(std::move(name)), m_home(root + QLatin1Char('/') + m_name), m_port(port) {
    for (const char* sub : {"/.config/glanceport", "/.local/share", "/.cache", "/run"})
        QDir().mkpath(m_home + QLatin1String(sub));
    // XDG_RUNTIME_DIR is required to be accessible to its owner alone.
    QFile::setPermissions(m_home + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// For an instance that was not stopped. A destructor cannot co_await, so it kills and blocks for
// up to 5 s.
Instance::~Instance() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString Instance::preferencesPath() const {
    return m_home + QStringLiteral("/.config/glanceport/preferences.json");
}

QString Instance::storageFolder() const {
    return m_home + QStringLiteral("/.local/share/glanceport");
}

// 0 while no process runs, both before the first start and after a stop.
qint64 Instance::pid() const {
    return m_process ? m_process->processId() : 0;
}

QProcessEnvironment Instance::environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home);
    // HOME alone would not be enough: XDG variables inherited from the user's session take
    // precedence over the defaults below HOME.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/run"));
    // No keyring: the key lives in the instance's key file.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Nothing listens there: the instance never reaches this machine's system bus and avahi-daemon.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + m_home + QStringLiteral("/no-system-bus"));
    if (m_display.isEmpty()) {
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    // Removed in both cases, so that no toolkit finds the user's own Wayland session.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Applied last, so a caller can override everything above, for example give back a session bus
    // address.
    for (auto it = m_extra.begin(); it != m_extra.end(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    return env;
}

QCoro::Task<std::optional<InstanceIdentity>> Instance::makeIdentity() {
    {
        // This store goes out of scope before the instance starts. Another is opened after the
        // stop, to read what the run itself wrote.
        auto store = gp::PreferencesStore::open(preferencesPath());
        co_await store->setInt(QString::fromLatin1(gp::prefkeys::port), m_port);
        co_await store->setString(QString::fromLatin1(gp::prefkeys::alias), m_name);
    }
    // Only a clean exit with code 0 counts; a crash or a forced kill yields no identity.
    if (!co_await start() || co_await stop() != 0)
        co_return std::nullopt;
    const auto store = gp::PreferencesStore::open(preferencesPath());
    const auto fingerprint = store->getString(QString::fromLatin1(gp::prefkeys::fingerprint));
    const auto certificate = store->getString(QString::fromLatin1(gp::prefkeys::cert));
    QFile keyFile(m_home + QStringLiteral("/.config/glanceport/key"));
    if (!fingerprint || !certificate || !keyFile.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    const QString key = QString::fromLatin1(keyFile.readAll()).trimmed();
    InstanceIdentity identity{*fingerprint, m_home + QStringLiteral("/cert.pem"),
                              m_home + QStringLiteral("/key.pem")};
    if (!writeFile(identity.certificatePemPath, gp::certificatePem(*certificate).toLatin1(),
                   QFile::ReadOwner | QFile::WriteOwner) ||
        !writeFile(identity.keyPemPath, gp::privateKeyPem(key).toLatin1(),
                   QFile::ReadOwner | QFile::WriteOwner))
        co_return std::nullopt;
    co_return identity;
}

QCoro::Task<> Instance::setIncludeCursor(bool include) {
    auto store = gp::PreferencesStore::open(preferencesPath());
    co_await store->setBool(QString::fromLatin1(gp::prefkeys::includeCursor), include);
}

// The list is taken by value, as a coroutine may still need it after the caller's temporaries are
// gone.
QCoro::Task<> Instance::writeFavorites(QList<gp::FavoriteDevice> devices) {
    QStringList texts;
    for (const auto& device : devices)
        texts << gp::toJsonText(device);
    auto store = gp::PreferencesStore::open(preferencesPath());
    co_await store->setStringList(QString::fromLatin1(gp::prefkeys::devices), texts);
}

// Can be called again after a stop: process, output and mark times all begin anew. False means the
// program did not launch within 10 s, or ended or stayed without the server line for 30 s; in the
// last case it still runs until stop() or the destructor.
QCoro::Task<bool> Instance::start() {
    m_process = std::make_unique<QProcess>();
    m_output.clear();
    m_process->setProcessEnvironment(environment());
    endWithParent(*m_process);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    for (auto it = m_marks.begin(); it != m_marks.end(); ++it)
        it.value() = -1;
    m_clock.start();
    // The process is also the context object, so the connection goes away with it when the next
    // start replaces it.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                     [this] { appendOutput(); });
    m_process->start(m_program.isEmpty() ? binPath(QStringLiteral("glanceport")) : m_program,
                     m_startHidden ? QStringList{QStringLiteral("-startup")} : QStringList{});
    auto process = qCoro(*m_process);
    if (!co_await process.waitForStarted(10s))
        co_return false;
    // Searches from 0, so a line that came before this wait is found too. A program set by
    // setProgram has to print the same line.
    const bool serving = co_await waitForOutput(kServerStarted, 0, 30s);
    if (!serving)
        std::fprintf(stderr, "%s did not start its server:\n%s\n", qPrintable(m_name),
                     m_output.constData());
    co_return serving;
}

void Instance::appendOutput() {
    const qsizetype from = m_output.size();
    m_output += m_process->readAllStandardOutput();
    const double now = double(m_clock.nsecsElapsed()) / 1e6;
    // The search starts one mark length before the new data, to find a mark split over two reads:
    // with 100 bytes held and a mark of 10, it begins at 90. A time once set stays, and it is the
    // time of reading, not of printing.
    for (auto it = m_marks.begin(); it != m_marks.end(); ++it)
        if (it.value() < 0 &&
            m_output.indexOf(it.key(), std::max<qsizetype>(0, from - it.key().size())) >= 0)
            it.value() = now;
}

// For a process that has already ended this gives its exit code at once; without any process it
// gives -1.
QCoro::Task<int> Instance::stop() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        co_return m_process ? m_process->exitCode() : -1;
    // The requester program has no quit handler: it ends when its input closes.
    if (m_program.isEmpty())
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
    else
        m_process->closeWriteChannel();
    auto process = qCoro(*m_process);
    if (!co_await process.waitForFinished(15s)) {
        m_process->kill();
        co_await process.waitForFinished(5s);
        co_return -1;
    }
    // Takes what the signal handler has not read yet, so output() is complete after a stop. It
    // bypasses appendOutput, so no mark is set from this last piece.
    m_output += m_process->readAllStandardOutput();
    // A crash gives -1, whatever exitCode() holds.
    co_return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

void Instance::writeLine(const QByteArray& line) {
    if (m_process)
        m_process->write(line + '\n');
}

// One request at a time: the outcome is judged by all output since the call, so overlapping
// requests would read each other's lines. The error pointer is written unchecked and must stay
// valid until the coroutine ends.
QCoro::Task<bool> Instance::askCapture(int port, QString fingerprint, int monitor, QString* error) {
    // Taken before the line is written, so neither an early answer is missed nor one from a former
    // request matched.
    const qsizetype mark = m_output.size();
    const QByteArray ended = "capture ended: 127.0.0.1 " + QByteArray::number(monitor);
    writeLine("capture 127.0.0.1 " + QByteArray::number(port) + ' ' + fingerprint.toUtf8() + ' ' +
              QByteArray::number(monitor));
    const bool answered = co_await waitForOutput(ended, mark, 15s);
    const QByteArray since = m_output.mid(mark);
    // The request's own outcome: a refused or unanswered one logs no 200.
    if (answered && since.contains("[TCP] Capture response from ") && since.contains(": 200\n"))
        co_return true;
    // The program's own failure line is preferred, even after a time-out. It is cut at its line
    // end and keeps its prefix: found at 40 with the newline at 70, it gives 30 bytes.
    const qsizetype failed = since.indexOf("capture failed: ");
    *error = failed >= 0
                 ? QString::fromUtf8(since.mid(failed, since.indexOf('\n', failed) - failed))
             : answered ? QStringLiteral("the capture request was not answered 200: ") +
                              QString::fromUtf8(since).trimmed()
                        : QStringLiteral("the capture request did not end in 15 s");
    co_return false;
}

QCoro::Task<bool> Instance::waitForOutput(QByteArray text, qsizetype from,
                                          std::chrono::milliseconds timeout) {
    // One deadline for the whole wait, so a chatty process cannot prolong it: of 15 s, output
    // after 4 s leaves 11 s.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_output.indexOf(text, from) < 0) {
        // A process that is still starting fails here too, which is why start() awaits
        // waitForStarted first.
        if (!m_process || m_process->state() != QProcess::Running)
            co_return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            co_return false;
        // Wakes on new output or when the time is up; which of the two does not matter, as the
        // loop checks text, process and deadline again.
        co_await qCoro(m_process.get(), &QProcess::readyReadStandardOutput, left);
        appendOutput();
    }
    co_return true;
}

XDisplay::~XDisplay() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Asked to end before it is killed, because Xvfb then removes its lock file and socket,
        // the very files by which start() judges a number taken.
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QCoro::Task<bool> XDisplay::start(int width, int height) {
    // A display number whose lock file no other server holds.
    int number = 140;
    // Either file marks a number as taken: with 140 and 141 in use the display becomes :142. The
    // search goes no further than 400.
    while ((QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) &&
           number < 400)
        ++number;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(*m_process);
    const QString display = QStringLiteral(":%1").arg(number);
    // With -noreset the server keeps going when its last client leaves, so several programs can
    // use the display one after another.
    m_process->start(QStringLiteral("Xvfb"),
                     {display, QStringLiteral("-s"), QStringLiteral("0"),
                      QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("%1x%2x24").arg(width).arg(height)});
    auto process = qCoro(*m_process);
    if (!co_await process.waitForStarted(5s))
        co_return false;
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    // The server accepts clients only once its socket exists, so being started is not enough. 100
    // rounds of at most 50 ms make about 5 s; output from Xvfb shortens a round.
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) {
        if (m_process->state() != QProcess::Running)
            co_return false;
        co_await qCoro(m_process.get(), &QProcess::readyReadStandardOutput, 50ms);
    }
    if (!QFileInfo::exists(socket))
        co_return false;
    // Set only on success, so an empty name tells that there is no display.
    m_name = display;
    co_return true;
}

} // namespace bench
