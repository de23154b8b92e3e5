/*
 * Runs whole programs in network namespaces of the test's own and reads back what they did.
 * NamespacePair and NamespaceGroup lay the networks by calling ip, InNamespace takes the calling
 * thread into one for a scope, and Instance runs a program there with a home that lasts over
 * restarts. Waiting goes through waitUntil(), which spins the event loop; that is also what lets
 * the slots gather the output being waited for. Namespace names carry the test's process id, by
 * which a later run finds and removes those of a dead one. The functions at the end compare images
 * and replay a log into a list of addresses.
 */
#include "support/e2e_instances.h"

#include "foundation/identity/security_context.h"
#include "support/e2e_desktop.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace gp::test {

namespace {
// Names have the form "gpe2e-<pid>-<side or member>", and removeStaleNamespaces() reads the pid
// back out of them.
const QString kNamespacePrefix = QStringLiteral("gpe2e-");
// Looked for as a plain substring, so it must equal the program's own log text, port included.
const QByteArray kServerStarted = "[Server] Server started. (Port: 41283, HTTPS only)";
// The home's start, which waits for the root view's first frame.
const QByteArray kHomeStarted = "[Server] Starting server...";
} // namespace

// The PATH of an ordinary user often lacks the sbin folders where ip lives. A tool found nowhere
// comes back as its bare name, and the failure then shows when it is started.
QString toolPath(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return path.isEmpty() ? name : path;
}

ToolResult runTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(toolPath(program), arguments);
    ToolResult result;
    // Also false when the program could not be started at all, so "did not finish" covers both
    // cases.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        result.output = "did not finish: " + program.toUtf8();
        return result;
    }
    result.output = process.readAll();
    // After a crash exitCode() has no meaning, so a crash reads as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// bound of 0, and one that came true in the last slice still counts.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, QList<QProcess*> processes) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        // Sleeps in slices of 1 to 250 ms: with 900 ms left 250, with 40 ms left 40. The slices
        // are for conditions that no output announces, such as a file appearing or a process
        // ending.
        QTimer::singleShot(int(std::clamp<qint64>(deadline.remainingTime(), 1, 250)), &loop,
                           &QEventLoop::quit);
        // Output ends the slice early. The connections have the loop as receiver, so they vanish
        // with it after each round and do not pile up.
        for (QProcess* process : processes)
            QObject::connect(process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

namespace {
void removeStaleNamespaces() {
    const auto listed = runTool("ip", {"netns", "list"});
    // A pair's sides, and a group's members and bridge.
    static const QRegularExpression ours("^" + kNamespacePrefix + R"((\d+)-[a-z]+\b)",
                                         QRegularExpression::MultilineOption);
    // For "gpe2e-1234-hub" the first capture is "1234" and the whole match is the name to delete;
    // anything ip prints after the name stays outside the match.
    for (auto it = ours.globalMatch(QString::fromUtf8(listed.output)); it.hasNext();) {
        const auto match = it.next();
        // A namespace whose process still lives may belong to a test running alongside and is left
        // alone. A pid taken over by another process keeps its namespace until that process ends.
        if (!QFileInfo::exists("/proc/" + match.captured(1)))
            runTool("ip", {"netns", "del", match.captured(0)});
    }
}
} // namespace

// Joins two new namespaces by a veth pair. m_ready is set only after the last step; until then any
// failing command ends the constructor with its output in m_error.
NamespacePair::NamespacePair(const QString& addressA, const QString& addressB) {
    removeStale();
    const QString prefix = kNamespacePrefix + QString::number(::getpid()) + "-";
    for (const char* side : {"a", "b"}) {
        const QString name = prefix + side;
        const auto added = runTool("ip", {"netns", "add", name});
        if (!added.ok()) {
            m_error = QString::fromUtf8(added.output);
            return;
        }
        // Noted only once it exists, so after a failure half way the destructor deletes what was
        // made and nothing else.
        m_names << name;
    }
    const QList<QStringList> steps{
        {"link", "add", "gp-a", "netns", a(), "type", "veth", "peer", "name", "gp-b", "netns", b()},
        {"-n", a(), "addr", "add", addressA + "/24", "dev", "gp-a"},
        {"-n", b(), "addr", "add", addressB + "/24", "dev", "gp-b"},
        {"-n", a(), "link", "set", "gp-a", "up"},
        {"-n", b(), "link", "set", "gp-b", "up"},
        {"-n", a(), "link", "set", "lo", "up"},
        {"-n", b(), "link", "set", "lo", "up"},
        // What starts the instances: it needs its own mount namespace as well.
        {"netns", "exec", a(), "true"},
    };
    for (const auto& step : steps) {
        const auto done = runTool("ip", step);
        if (!done.ok()) {
            m_error = "ip " + step.join(' ') + ": " + QString::fromUtf8(done.output);
            return;
        }
    }
    m_ready = true;
}

NamespacePair::~NamespacePair() {
    // Deleting a namespace takes its end of the veth pair along, and the other end with it.
    for (const auto& name : m_names)
        runTool("ip", {"netns", "del", name});
}

void NamespacePair::removeStale() {
    removeStaleNamespaces();
}

// Makes a star: one namespace per member and a further one, the hub, whose bridge joins them. The
// namespaces come first because each link is created with its two ends already in place. The name
// "hub" is taken, so no member can have it.
NamespaceGroup::NamespaceGroup(const QList<Member>& members)
    : m_prefix(kNamespacePrefix + QString::number(::getpid()) + "-") {
    removeStaleNamespaces();
    const QString hub = m_prefix + "hub";
    const auto run = [this](const QStringList& step) {
        const auto done = runTool("ip", step);
        if (!done.ok())
            m_error = "ip " + step.join(' ') + ": " + QString::fromUtf8(done.output);
        return done.ok();
    };
    for (const Member& member : members) {
        if (!run({"netns", "add", of(member.name)}))
            return;
        m_names << of(member.name);
    }
    if (!run({"netns", "add", hub}))
        return;
    m_names << hub;
    // Without snooping the bridge floods every multicast group to every member, as a small
    // switch does.
    if (!run({"-n", hub, "link", "add", "gp-br", "type", "bridge", "mcast_snooping", "0"}) ||
        !run({"-n", hub, "link", "set", "gp-br", "up"}))
        return;
    for (const Member& member : members) {
        // Linux allows 15 characters for an interface name, so "br-" leaves 12 for the member. The
        // clean-up pattern also expects lower-case letters only.
        const QString ns = of(member.name), inside = interfaceOf(member.name),
                      port = "br-" + member.name;
        // The hub's ports get no address: the bridge only switches, and the members see each other
        // as neighbours on one network.
        const QList<QStringList> steps{
            {"link", "add", inside, "netns", ns, "type", "veth", "peer", "name", port, "netns",
             hub},
            {"-n", hub, "link", "set", port, "master", "gp-br"},
            {"-n", hub, "link", "set", port, "up"},
            {"-n", ns, "addr", "add", member.address + "/24", "dev", inside},
            {"-n", ns, "link", "set", inside, "up"},
            {"-n", ns, "link", "set", "lo", "up"},
            {"netns", "exec", ns, "true"},
        };
        for (const auto& step : steps)
            if (!run(step))
                return;
    }
    m_ready = true;
}

NamespaceGroup::~NamespaceGroup() {
    for (const auto& name : m_names)
        runTool("ip", {"netns", "del", name});
}

QString NamespaceGroup::of(const QString& member) const {
    return m_prefix + member;
}

// setns() moves the calling thread alone, so the object must be destroyed on the thread that made
// it. The open descriptor of the thread's own namespace is the way back, and O_CLOEXEC keeps it
// out of the processes started meanwhile.
InNamespace::InNamespace(const QString& name)
    : m_own(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    const int target =
        ::open(("/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    m_entered = m_own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    // The thread's membership keeps the namespace in use, so the descriptor is no longer needed.
    if (target >= 0)
        ::close(target);
}

InNamespace::~InNamespace() {
    if (m_entered && ::setns(m_own, CLONE_NEWNET) != 0)
        std::abort(); // the rest of the test would run in the wrong network
    if (m_own >= 0)
        ::close(m_own);
}

Instance::Instance(QString name, QString netns, QString program, QStringList arguments)
    : m_name(std::move(name)), m_netns(std::move(netns)), m_program(std::move(program)),
      m_arguments(std::move(arguments)) {
    // Errors and normal output share one log in the order they arrive, and waitForLine() finds a
    // line from either.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_log += m_process.readAllStandardOutput(); });
}

Instance::~Instance() {
    // The output slot writes to m_log, so the process has to end while the members still exist.
    stop();
}

bool Instance::waitUntilServing() {
    return waitForLine(kServerStarted, 30000);
}

// Launches without a desktop. An empty display selects Qt's offscreen platform, any other the xcb
// platform on that display.
bool Instance::launch(const QString& display) {
    auto env = QProcessEnvironment::systemEnvironment();
    // The private key then lies in a file of the home, where the test reads it.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // Without a bus set by the test the instance gets an address that leads nowhere, so it does
    // not talk to the machine's own system bus.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS",
               QString::fromUtf8(m_systemBus.isEmpty() ? unreachableBusAddress() : m_systemBus));
    if (display.isEmpty()) {
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
    return launchWith(env, display);
}

bool Instance::startShown(InstanceDesktop& desktop) {
    // The order of the && chain matters: the accessibility bus is started only after the home's
    // line has appeared, and a failed step skips the rest.
    return launchOnDesktop(desktop) && waitForLine(kHomeStarted, 30000) &&
           desktop.startAccessibilityBus();
}

bool Instance::launchOnDesktop(InstanceDesktop& desktop) {
    // A bus left from an earlier start would be seen during the start-up.
    desktop.stopAccessibilityBus();
    auto env = desktop.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Makes Qt offer its accessibility tree even though no assistive technology has announced
    // itself.
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return launchWith(env, desktop.display());
}

// Puts the instance's own folders over whatever the caller's environment says, the desktop's
// runtime folder included. The home stays the same over restarts, so a second start finds the
// identity and preferences of the first.
bool Instance::launchWith(QProcessEnvironment env, const QString& display) {
    env.insert("HOME", m_home.path());
    env.insert("XDG_CONFIG_HOME", m_home.path() + "/.config");
    env.insert("XDG_DATA_HOME", m_home.path() + "/.local/share");
    env.insert("XDG_CACHE_HOME", m_home.path() + "/.cache");
    env.insert("XDG_RUNTIME_DIR", m_home.path() + "/.runtime");
    QDir().mkpath(m_home.path() + "/.runtime");
    QFile::setPermissions(m_home.path() + "/.runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.setProcessEnvironment(env);
    m_log += "---- start of " + m_name.toUtf8() +
             " with DISPLAY=" + (display.isEmpty() ? QByteArray("(none)") : display.toUtf8()) +
             "\n";
    // m_log keeps growing over restarts; this marks where the output of the present run begins.
    m_startOffset = m_log.size();
    // `ip netns exec` replaces itself with the program: the process is the program.
    const QString program =
        QFileInfo(m_program).isAbsolute() ? m_program : binDir() + "/" + m_program;
    m_process.start(toolPath("ip"), QStringList{"netns", "exec", m_netns, program} + m_arguments);
    return m_process.waitForStarted(5000);
}

// Leaves 10 s for an orderly end before killing, and does nothing when the program is not running,
// so repeated calls are harmless.
void Instance::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Fetches what the slot has not taken yet, so that it stands before the closing mark in the
    // log.
    m_log += m_process.readAllStandardOutput();
    m_log += "---- " + m_name.toUtf8() + " ended with " + QByteArray::number(m_process.exitCode()) +
             "\n";
}

void Instance::writeLine(const QByteArray& line) {
    // QProcess buffers the text and sends it once the event loop runs, as it does in a following
    // waitForLine().
    m_process.write(line + '\n');
}

bool Instance::waitForLine(const QByteArray& line, int timeoutMs) {
    // The result is not used, since the wait also succeeds when the program ends. Only the output
    // decides, so a program that printed the line and then exited still counts.
    waitUntil([&] { return output().contains(line) || m_process.state() != QProcess::Running; },
              timeoutMs, {&m_process});
    return output().contains(line);
}

// A missing file and invalid JSON both give an empty object, so callers see absent values and no
// error.
QJsonObject Instance::preferences() const {
    QFile file(preferencesPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Replaces the whole file. To change one value, take preferences(), alter it and write it back, as
// keys left out are lost.
bool Instance::writePreferences(const QJsonObject& values) const {
    QFile file(preferencesPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(values).toJson()) > 0;
}

// Joins two sources: the private key from its file in the home and the certificate from the "cert"
// preference. The instance must have run once before. Both paths are set before anything is
// written, so they count only when the answer is true.
bool Instance::exportIdentity(QString& certificatePath, QString& keyPath) const {
    QFile key(this->keyPath());
    if (!key.open(QIODevice::ReadOnly) || !QDir().mkpath(tlsFolder()))
        return false;
    certificatePath = tlsFolder() + "/cert.pem";
    keyPath = tlsFolder() + "/key.pem";
    QFile certificateOut(certificatePath), keyOut(keyPath);
    return certificateOut.open(QIODevice::WriteOnly) &&
           certificateOut.write(certificatePem(preferences().value("cert").toString()).toLatin1()) >
               0 &&
           keyOut.open(QIODevice::WriteOnly) &&
           keyOut.write(privateKeyPem(QString::fromLatin1(key.readAll().trimmed())).toLatin1()) > 0;
}

namespace {
// The records of a preference that holds one JSON text per record.
QList<QJsonObject> records(const QJsonObject& preferences, const QString& key) {
    // The value is an array of strings, each to be parsed a second time. An absent key gives an
    // empty list; a broken record stays in it as an empty object, so the number of records holds.
    QList<QJsonObject> out;
    for (const auto& text : preferences.value(key).toArray())
        out << QJsonDocument::fromJson(text.toString().toUtf8()).object();
    return out;
}
} // namespace

QList<QJsonObject> Instance::galleryItems() const {
    return records(preferences(), "gallery_items");
}

QList<QJsonObject> Instance::devices() const {
    return records(preferences(), "devices");
}

// Gives each pixel a colour that tells its position, so a shifted or swapped capture shows. At
// x=640, y=300 red is 640 & 255 = 128, green 300 & 255 = 44, and blue 0x80 | 2 << 2 | 1 = 0x89.
// Colours stay unique up to a width of 8192 and a height of 1024.
QImage screenPattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, 0x80 | (x >> 8) << 2 | (y >> 8)));
    return image;
}

// An empty answer means equal. Both images are brought to one format and the top byte is masked
// out, so only colour counts.
std::string differences(const QImage& expected, const QImage& actual) {
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    long count = 0;
    std::string first;
    // Goes row by row, so the pixel reported is the leftmost of the topmost differing row. Its
    // colours are in hex without leading zeros: 0x050080 prints as 50080.
    for (int y = 0; y < e.height(); ++y)
        for (int x = 0; x < e.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (e.pixel(x, y) & 0xffffff) && count++ == 0)
                first = "first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                        QString::number(a.pixel(x, y) & 0xffffff, 16).toStdString() +
                        " instead of " +
                        QString::number(e.pixel(x, y) & 0xffffff, 16).toStdString();
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, " + first;
}

// Replays the log from top to bottom, so an address that was removed and found again ends up
// listed.
QSet<QString> listedAddresses(const QByteArray& output) {
    // The greedy ".*, " runs to the last comma, so a name with commas in it does no harm. The
    // address must end the line, which is why a move with "=>" needs the next pattern.
    static const QRegularExpression discovered(
        QStringLiteral(R"(\[TCP\] (?:Discovered|Updated) .*, ([0-9.]+)$)"));
    static const QRegularExpression moved(
        QStringLiteral(R"(\[TCP\] Updated .*, ([0-9.]+) => ([0-9.]+)$)"));
    static const QRegularExpression removed(
        QStringLiteral(R"(\[TCP\] Removed .*, ([0-9.]+)(?: after|:) )"));
    static const QRegularExpression left(
        QStringLiteral(R"(\[UDP\] Exit announcement from ([0-9.]+)$)"));
    QSet<QString> listed;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (const auto m = moved.match(line); m.hasMatch()) {
            listed.remove(m.captured(1));
            listed.insert(m.captured(2));
        } else if (const auto d = discovered.match(line); d.hasMatch()) {
            listed.insert(d.captured(1));
        } else if (const auto r = removed.match(line); r.hasMatch()) {
            listed.remove(r.captured(1));
        } else if (const auto e = left.match(line); e.hasMatch()) {
            listed.remove(e.captured(1));
        }
    }
    return listed;
}

} // namespace gp::test
