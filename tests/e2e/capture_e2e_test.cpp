// Two whole instances of the program, each with a home and a network namespace of its own,
// joined by a veth pair: the requester asks the desktop for a screenshot (curl speaks for the
// requester, with its certificate) and receives the desktop's screen in its gallery, pixel for
// pixel; a desktop that cannot capture tells the requester by a notify instead.

#include "foundation/ids/uuid.h"
#include "foundation/models/device.h"
#include "peer_link/security/security_context.h"
#include "support/test_env.h"
#include "support/x_server.h"
#include "support/x_test_window.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace gp;

namespace {

constexpr int kPort = 41283;
const QString kAddressA = QStringLiteral("10.201.7.1");
const QString kAddressB = QStringLiteral("10.201.7.2");
const QString kNamespacePrefix = QStringLiteral("gpe2e-");
// Odd on purpose: a capture that rounds, pads or swaps the sides does not come out equal.
const QSize kScreenSize(641, 479);
const QByteArray kServerStarted = "[Server] Server started. (Port: 41283, HTTPS only)";

QString tool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return path.isEmpty() ? name : path;
}

struct ToolResult {
    int exitCode = -1;
    QByteArray output;
    bool ok() const { return exitCode == 0; }
};

// Runs a short command to its end; its output and errors come back together.
ToolResult run(const QString& program, const QStringList& arguments, int timeoutMs = 20000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool(program), arguments);
    ToolResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        result.output = "did not finish: " + program.toUtf8();
        return result;
    }
    result.output = process.readAll();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Runs the event loop until `done` holds, waking on every line an instance writes and a few
// times a second for files; false when the time is up first.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, QList<QProcess*> processes) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(int(std::clamp<qint64>(deadline.remainingTime(), 1, 250)), &loop,
                           &QEventLoop::quit);
        for (QProcess* process : processes)
            QObject::connect(process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Two network namespaces of this run, joined by a veth pair, loopback up in both. Both go when
// the object goes; namespaces that an earlier run left behind (its process is gone) go first.
class NamespacePair {
public:
    NamespacePair() {
        removeStale();
        const QString prefix = kNamespacePrefix + QString::number(::getpid()) + "-";
        for (const char* side : {"a", "b"}) {
            const QString name = prefix + side;
            const auto added = run("ip", {"netns", "add", name});
            if (!added.ok()) {
                m_error = QString::fromUtf8(added.output);
                return;
            }
            m_names << name;
        }
        const QList<QStringList> steps{
            {"link", "add", "gp-a", "netns", a(), "type", "veth", "peer", "name", "gp-b", "netns",
             b()},
            {"-n", a(), "addr", "add", kAddressA + "/24", "dev", "gp-a"},
            {"-n", b(), "addr", "add", kAddressB + "/24", "dev", "gp-b"},
            {"-n", a(), "link", "set", "gp-a", "up"},
            {"-n", b(), "link", "set", "gp-b", "up"},
            {"-n", a(), "link", "set", "lo", "up"},
            {"-n", b(), "link", "set", "lo", "up"},
            // What starts the instances: it needs its own mount namespace as well.
            {"netns", "exec", a(), "true"},
        };
        for (const auto& step : steps) {
            const auto done = run("ip", step);
            if (!done.ok()) {
                m_error = "ip " + step.join(' ') + ": " + QString::fromUtf8(done.output);
                return;
            }
        }
        m_ready = true;
    }
    ~NamespacePair() {
        for (const auto& name : m_names)
            run("ip", {"netns", "del", name});
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool isReady() const { return m_ready; }
    // Why the pair could not be made.
    QString error() const { return m_error; }
    QString a() const { return m_names.value(0); }
    QString b() const { return m_names.value(1); }

private:
    static void removeStale() {
        const auto listed = run("ip", {"netns", "list"});
        static const QRegularExpression ours("^" + kNamespacePrefix + R"((\d+)-[ab]\b)",
                                             QRegularExpression::MultilineOption);
        for (auto it = ours.globalMatch(QString::fromUtf8(listed.output)); it.hasNext();) {
            const auto match = it.next();
            if (!QFileInfo::exists("/proc/" + match.captured(1)))
                run("ip", {"netns", "del", match.captured(0)});
        }
    }

    QStringList m_names;
    QString m_error;
    bool m_ready = false;
};

// While it lives, this thread is in the named network namespace: processes it starts are
// born there and sockets it opens belong there (and stay there after it went).
class InNamespace {
public:
    explicit InNamespace(const QString& name)
        : m_own(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int target =
            ::open(("/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        m_entered = m_own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
    }
    ~InNamespace() {
        if (m_entered && ::setns(m_own, CLONE_NEWNET) != 0)
            std::abort(); // the rest of the test would run in the wrong network
        if (m_own >= 0)
            ::close(m_own);
    }
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool entered() const { return m_entered; }

private:
    int m_own;
    bool m_entered = false;
};

// A whole instance of the program with a home of its own, started inside a network namespace.
// Every start's output is kept, for the failure report.
class Instance {
public:
    Instance(QString name, QString netns) : m_name(std::move(name)), m_netns(std::move(netns)) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_log += m_process.readAllStandardOutput(); });
    }
    ~Instance() { stop(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    QString folder() const { return m_home.path() + "/.config/glanceport"; }
    QString preferencesPath() const { return folder() + "/preferences.json"; }
    QString keyPath() const { return folder() + "/key"; }
    QString storageFolder() const { return m_home.path() + "/.local/share/glanceport"; }
    QString tlsFolder() const { return m_home.path() + "/tls"; }
    QProcess* process() { return &m_process; }
    // Another build of the program (a copy beside a screenshot tool of the test's own).
    void setProgram(const QString& path) { m_program = path; }

    // `display` empty: no X display at all, the toolkit draws offscreen.
    bool start(const QString& display) { return launch(display) && waitUntilServing(); }
    bool waitUntilServing() { return waitForLine(kServerStarted, 30000); }

    bool launch(const QString& display) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.path() + "/.config");
        env.insert("XDG_DATA_HOME", m_home.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", m_home.path() + "/.cache");
        env.insert("XDG_RUNTIME_DIR", m_home.path() + "/.runtime");
        QDir().mkpath(m_home.path() + "/.runtime");
        QFile::setPermissions(m_home.path() + "/.runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The private key then lies in a file of the home, where the test reads it.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        if (display.isEmpty()) {
            env.remove("DISPLAY");
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.insert("DISPLAY", display);
            env.insert("QT_QPA_PLATFORM", "xcb");
        }
        m_process.setProcessEnvironment(env);
        m_log += "---- start of " + m_name.toUtf8() +
                 " with DISPLAY=" + (display.isEmpty() ? QByteArray("(none)") : display.toUtf8()) +
                 "\n";
        m_startOffset = m_log.size();
        // `ip netns exec` replaces itself with the program: the process is the program.
        m_process.start(tool("ip"), {"netns", "exec", m_netns, m_program, "-startup"});
        return m_process.waitForStarted(5000);
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
        m_log += m_process.readAllStandardOutput();
        m_log += "---- " + m_name.toUtf8() + " ended with " +
                 QByteArray::number(m_process.exitCode()) + "\n";
    }

    // The output of the current (or last) start.
    QByteArray output() const { return m_log.mid(m_startOffset); }
    QByteArray log() const { return m_log; }

    bool waitForLine(const QByteArray& line, int timeoutMs) {
        waitUntil([&] { return output().contains(line) || m_process.state() != QProcess::Running; },
                  timeoutMs, {&m_process});
        return output().contains(line);
    }

    QJsonObject preferences() const {
        QFile file(preferencesPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    bool writePreferences(const QJsonObject& values) const {
        QFile file(preferencesPath());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(QJsonDocument(values).toJson()) > 0;
    }

    // The certificate and key of the stored identity (kept without their PEM frames) as PEM
    // files, as a client presents them.
    bool exportIdentity(QString& certificatePath, QString& keyPath) const {
        QFile key(this->keyPath());
        if (!key.open(QIODevice::ReadOnly) || !QDir().mkpath(tlsFolder()))
            return false;
        certificatePath = tlsFolder() + "/cert.pem";
        keyPath = tlsFolder() + "/key.pem";
        QFile certificateOut(certificatePath), keyOut(keyPath);
        return certificateOut.open(QIODevice::WriteOnly) &&
               certificateOut.write(
                   certificatePem(preferences().value("cert").toString()).toLatin1()) > 0 &&
               keyOut.open(QIODevice::WriteOnly) &&
               keyOut.write(
                   privateKeyPem(QString::fromLatin1(key.readAll().trimmed())).toLatin1()) > 0;
    }

    // The items of the persisted gallery.
    QList<QJsonObject> galleryItems() const {
        QList<QJsonObject> items;
        for (const auto& text : preferences().value("gallery_items").toArray())
            items << QJsonDocument::fromJson(text.toString().toUtf8()).object();
        return items;
    }

private:
    QString m_name, m_netns;
    QString m_program = test::binDir() + "/glanceport";
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_log;
    qsizetype m_startOffset = 0;
};

// Every pixel a colour of its own, so a shifted, flipped, scaled or cut image cannot pass.
QImage screenPattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, 0x80 | (x >> 8) << 2 | (y >> 8)));
    return image;
}

// Empty when equal; else how many pixels differ and where the first one is.
std::string differences(const QImage& expected, const QImage& actual) {
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    long count = 0;
    std::string first;
    for (int y = 0; y < e.height(); ++y)
        for (int x = 0; x < e.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (e.pixel(x, y) & 0xffffff) && count++ == 0)
                first = "first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                        QString::number(a.pixel(x, y) & 0xffffff, 16).toStdString() +
                        " instead of " +
                        QString::number(e.pixel(x, y) & 0xffffff, 16).toStdString();
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, " + first;
}

// Whether a process still runs (or sleeps, or is stopped): not gone and not a zombie.
bool isAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end > 0 && text.size() > end + 2 && text[end + 2] != 'Z' && text[end + 2] != 'X';
}

// Stops a process while it lives, so that a test never leaves its X server stopped.
class StopOfProcess {
public:
    explicit StopOfProcess(qint64 pid) : m_pid(pid) { ::kill(pid_t(m_pid), SIGSTOP); }
    ~StopOfProcess() { ::kill(pid_t(m_pid), SIGCONT); }
    StopOfProcess(const StopOfProcess&) = delete;
    StopOfProcess& operator=(const StopOfProcess&) = delete;

private:
    qint64 m_pid;
};

// A copy of the program beside a screenshot tool of its own: it notes its process id and
// becomes the real tool on `stalledDisplay`, an X server that does not answer, so the tool is
// certainly still running when the test needs it. (The desktop's own X display must keep
// answering: the toolkit waits for it when the program ends.)
class ProgramWithStalledTool {
public:
    explicit ProgramWithStalledTool(const QString& stalledDisplay) {
        const QString bin = m_dir.path() + "/bin";
        QFile script(bin + "/screencapture");
        m_ready = QDir().mkpath(bin) &&
                  QFile::copy(test::binDir() + "/glanceport", bin + "/glanceport") &&
                  QFile::link(test::buildDir() + "/lib", m_dir.path() + "/lib") &&
                  script.open(QIODevice::WriteOnly) &&
                  script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\n"
                                              "DISPLAY='%2' exec '%3' \"$@\"\n")
                                   .arg(pidFile(), stalledDisplay, realTool())
                                   .toUtf8()) > 0 &&
                  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool isReady() const { return m_ready; }
    QString program() const { return m_dir.path() + "/bin/glanceport"; }
    static QString realTool() { return test::binDir() + "/screencapture"; }
    // The tool's process once it is the real tool; 0 before.
    qint64 realToolProcess() const {
        QFile file(pidFile());
        const qint64 pid =
            file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        return pid > 0 && exe == QFileInfo(realTool()).canonicalFilePath() ? pid : 0;
    }

private:
    QString pidFile() const { return m_dir.path() + "/tool.pid"; }
    QTemporaryDir m_dir;
    bool m_ready = false;
};

class CaptureEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        m_net = std::make_unique<NamespacePair>();
        if (!m_net->isReady())
            GTEST_SKIP() << "network namespaces cannot be made here: "
                         << m_net->error().toStdString();
        // A's display lives in A's namespace: the desktop, its screenshot tool and the window
        // with the pattern reach it there, and nothing else does.
        {
            InNamespace inA(m_net->a());
            ASSERT_TRUE(inA.entered()) << "cannot enter " << m_net->a().toStdString();
            m_x = std::make_unique<test::XServer>(QStringList{
                QStringLiteral("%1x%2x24").arg(kScreenSize.width()).arg(kScreenSize.height())});
        }
        if (!m_x->isRunning())
            GTEST_SKIP() << "Xvfb cannot be started here";

        m_a = std::make_unique<Instance>("A (desktop)", m_net->a());
        m_b = std::make_unique<Instance>("B (requester)", m_net->b());
        // A first start makes each identity; it is read from what the instance keeps.
        ASSERT_TRUE(m_a->launch({}) && m_b->launch({}));
        ASSERT_TRUE(m_a->waitUntilServing() && m_b->waitUntilServing())
            << "an instance did not start";
        m_a->stop();
        m_b->stop();
        const QJsonObject prefsA = m_a->preferences(), prefsB = m_b->preferences();
        m_fingerprintA = prefsA.value("fingerprint").toString();
        m_fingerprintB = prefsB.value("fingerprint").toString();
        ASSERT_EQ(m_fingerprintA.size(), 40);
        ASSERT_EQ(m_fingerprintB.size(), 40);
        ASSERT_NE(m_fingerprintA, m_fingerprintB);
        ASSERT_TRUE(m_b->exportIdentity(m_certificateB, m_keyB));

        // Mirrored records: each side keeps the other under an id of its own and presents the
        // other side's id as its pairing id.
        m_idAForB = newRandomId();
        const QString idBForA = newRandomId();
        const FavoriteDevice bAtA =
            pairedRecord(m_idAForB, m_fingerprintB, kAddressB, "Requester B", idBForA);
        const FavoriteDevice aAtB =
            pairedRecord(idBForA, m_fingerprintA, kAddressA, "Desk A", m_idAForB);
        ASSERT_TRUE(writeRecord(*m_a, "Desk A", bAtA));
        ASSERT_TRUE(writeRecord(*m_b, "Requester B", aAtB));
    }

    void TearDown() override {
        if (m_a)
            m_a->stop();
        if (m_b)
            m_b->stop();
        if (HasFailure())
            for (const Instance* instance : {m_a.get(), m_b.get()})
                if (instance)
                    std::cout << instance->log().toStdString() << std::endl;
    }

    static FavoriteDevice pairedRecord(const QString& id, const QString& fingerprint,
                                       const QString& ip, const QString& alias,
                                       const QString& pairId) {
        FavoriteDevice device;
        device.id = id;
        device.fingerprint = fingerprint;
        device.ip = ip;
        device.port = kPort;
        device.alias = alias;
        device.deviceType = DeviceType::mac;
        device.deviceModel = QStringLiteral("macOS");
        device.pairId = pairId;
        device.allowCapture = true;
        return device;
    }

    static bool writeRecord(const Instance& instance, const QString& alias,
                            const FavoriteDevice& other) {
        QJsonObject prefs = instance.preferences();
        prefs.insert("alias", alias);
        prefs.insert("devices", QJsonArray{toJsonText(other)});
        return instance.writePreferences(prefs);
    }

    // curl inside B's namespace, with B's certificate: the body and the status on the last line.
    QString curlFromB(const QStringList& arguments) const {
        const auto result =
            run("ip", QStringList{"netns", "exec", m_net->b(), tool("curl"), "-k", "-sS",
                                  "--noproxy", "*", "--max-time", "15", "--cert", m_certificateB,
                                  "--key", m_keyB, "-w", "\n%{http_code}"} +
                          arguments);
        return QString::fromUtf8(result.output);
    }

    // Asks A for a screenshot exactly as B would; answers the reply as curl printed it.
    QString requestCapture() const {
        const QJsonObject request{{"pairId", m_idAForB},
                                  {"captureId", newRandomId()},
                                  {"captureMode", 0},
                                  {"monitor", 0},
                                  {"includeCursor", false}};
        return curlFromB(
            {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
             QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)),
             QStringLiteral("https://%1:%2/corvane/remote/capture").arg(kAddressA).arg(kPort)});
    }

    // Both instances up; A reaches the veth and answers B as itself.
    void startBoth(const QString& displayOfA) {
        ASSERT_TRUE(m_a->launch(displayOfA) && m_b->launch({}));
        ASSERT_TRUE(m_a->waitUntilServing()) << "A did not start";
        ASSERT_TRUE(m_b->waitUntilServing()) << "B did not start";
        const QString info =
            curlFromB({QStringLiteral("https://%1:%2/corvane/remote/info?deviceId=%3")
                           .arg(kAddressA)
                           .arg(kPort)
                           .arg(m_fingerprintB)});
        ASSERT_TRUE(info.endsWith("\n200")) << info.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(info.chopped(4).toUtf8()).object().value("fingerprint"),
                  m_fingerprintA);
    }

    std::unique_ptr<NamespacePair> m_net;
    std::unique_ptr<test::XServer> m_x;
    std::unique_ptr<Instance> m_a, m_b;
    QString m_fingerprintA, m_fingerprintB, m_certificateB, m_keyB, m_idAForB;
};

TEST_F(CaptureEndToEnd, TheRequesterKeepsTheDesktopsScreenPixelForPixel) {
    const QImage pattern = screenPattern(kScreenSize);
    test::XTestWindowOptions fullScreen;
    fullScreen.overrideRedirect = true;
    std::unique_ptr<test::XTestWindow> window;
    {
        InNamespace inA(m_net->a());
        window =
            std::make_unique<test::XTestWindow>(m_x->display(), QPoint(0, 0), pattern, fullScreen);
    }
    ASSERT_TRUE(window->show()) << "the pattern is not on the display";
    ASSERT_NO_FATAL_FAILURE(startBoth(m_x->display()));

    const QString reply = requestCapture();
    ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();

    QList<QJsonObject> items;
    const bool arrived = waitUntil(
        [&] {
            items = m_b->galleryItems();
            return !items.isEmpty() && QFileInfo::exists(m_b->storageFolder() + "/" +
                                                         items[0].value("fileName").toString());
        },
        30000, {m_a->process(), m_b->process()});
    ASSERT_TRUE(arrived) << "B's gallery did not receive the screenshot";
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].value("fingerprint").toString(), m_fingerprintA);
    EXPECT_EQ(items[0].value("alias").toString(), "Desk A");

    const QString path = m_b->storageFolder() + "/" + items[0].value("fileName").toString();
    const QImage received(path, "png");
    ASSERT_FALSE(received.isNull()) << "not a PNG image: " << path.toStdString();
    EXPECT_EQ(differences(pattern, received), "");
}

TEST_F(CaptureEndToEnd, ADesktopThatCannotCaptureTellsTheRequester) {
    // The screenshot tool of A finds no X display at all.
    ASSERT_NO_FATAL_FAILURE(startBoth({}));

    const QString reply = requestCapture();
    ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();

    const QByteArray notified = "[TCP] Received /NOTIFY:-1 from " + kAddressA.toUtf8();
    ASSERT_TRUE(m_b->waitForLine(notified, 30000)) << "B was not told of the failed capture";
    EXPECT_TRUE(m_b->galleryItems().isEmpty());
    EXPECT_TRUE(QDir(m_b->storageFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(m_b->output().contains("/PRE-UPLOAD"));
}

TEST_F(CaptureEndToEnd, AStoppedXServerFailsTheCaptureAndFreezesNothingElse) {
    ASSERT_NO_FATAL_FAILURE(startBoth(m_x->display()));
    const QString info = QStringLiteral("https://%1:%2/corvane/remote/info?deviceId=%3")
                             .arg(kAddressA)
                             .arg(kPort)
                             .arg(m_fingerprintB);
    const QByteArray notified = "[TCP] Received /NOTIFY:-1 from " + kAddressA.toUtf8();
    QElapsedTimer since;
    {
        const StopOfProcess stop(m_x->processId());
        since.start();
        const QString reply = requestCapture();
        ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();
        // The server answers while the capture waits on the X server (curl gives up after 15 s).
        int answered = 0;
        while (!m_b->waitForLine(notified, 1000) && since.elapsed() < 60000) {
            const QString answer = curlFromB({info});
            ASSERT_TRUE(answer.endsWith("\n200")) << answer.toStdString();
            ++answered;
        }
        EXPECT_GE(answered, 1);
        ASSERT_TRUE(m_b->output().contains(notified)) << "B was not told of the failed capture";
    }
    // Within the bound of the X call, well before the screenshot tool's own time-out.
    EXPECT_LT(since.elapsed(), 25000);
    EXPECT_TRUE(QDir(m_a->storageFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(m_b->galleryItems().isEmpty());
}

TEST_F(CaptureEndToEnd, NoCaptureOutlivesTheDesktop) {
    struct Case {
        const char* label;
        int signal;
    };
    std::unique_ptr<test::XServer> stalled;
    {
        InNamespace inA(m_net->a());
        stalled = std::make_unique<test::XServer>();
    }
    ASSERT_TRUE(stalled->isRunning());
    StopOfProcess stop(stalled->processId());
    for (const Case& c : {Case{"quit by SIGTERM", SIGTERM}, Case{"killed", SIGKILL}}) {
        SCOPED_TRACE(c.label);
        ProgramWithStalledTool copy(stalled->display());
        ASSERT_TRUE(copy.isReady());
        m_a->setProgram(copy.program());
        ASSERT_NO_FATAL_FAILURE(startBoth(m_x->display()));
        const QString reply = requestCapture();
        ASSERT_TRUE(reply.endsWith("\n200")) << reply.toStdString();

        qint64 tool = 0;
        ASSERT_TRUE(
            waitUntil([&] { return (tool = copy.realToolProcess()) > 0; }, 30000, {m_a->process()}))
            << "the screenshot tool did not start";
        QProcess* desktop = m_a->process();
        ::kill(pid_t(desktop->processId()), c.signal);
        ASSERT_TRUE(desktop->waitForFinished(10000));
        if (c.signal == SIGTERM) {
            EXPECT_EQ(desktop->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(desktop->exitCode(), 0);
        }
        EXPECT_TRUE(waitUntil([&] { return !isAlive(tool); }, 10000, {}))
            << "the screenshot tool outlived the desktop";

        const auto files = QDir(m_a->storageFolder())
                               .entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        if (c.signal == SIGTERM) {
            EXPECT_TRUE(files.isEmpty()) << files.value(0).fileName().toStdString();
        } else {
            // A killed desktop cannot remove its reservation; no screenshot fills it.
            for (const QFileInfo& file : files)
                EXPECT_EQ(file.size(), 0) << file.fileName().toStdString();
        }
        m_a->stop();
        m_b->stop();
    }
}

} // namespace
