// A whole requester that is quit or killed while a paired desktop uploads the screenshots it
// asked for: the next start removes the cut-off upload's temporary file and nothing else of its
// storage folder, and no upload it answered is lost. (A device takes a session only where it
// answers a capture it asked for, so the requester asks the peer first, each time.)

#include "foundation/models/device.h"
#include "support/peer_desktop.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/test_images.h"
#include "support/tls_test_server.h"
#include "support/tls_test_tools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

constexpr quint16 kPort = 41283;
constexpr qint64 kFileSize = 1 << 20;

// Reads the instance's output until the line appears or the time is up.
bool waitForLine(QProcess& process, QByteArray& output, const QByteArray& line, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!output.contains(line) && !deadline.hasExpired() &&
           process.state() == QProcess::Running) {
        QEventLoop loop;
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
        output += process.readAllStandardOutput();
    }
    return output.contains(line);
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class Instance {
public:
    explicit Instance(const TemporaryHome& home) {
        auto env = home.environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        m_process.setProcessEnvironment(env);
    }
    ~Instance() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Starts verbose and waits until its server serves: the whole requester, driven by lines
    // on its input, unless another program of the app is given; `tracer` (a program and its
    // arguments) runs it when given.
    bool start(const QString& program = testProgram("e2e/capture_requester"),
               const QStringList& tracer = {}) {
        m_output.clear();
        const QStringList command = tracer + QStringList{program, "-startup", "-v"};
        m_process.start(command.first(), command.mid(1));
        return m_process.waitForStarted(5000) &&
               waitForLine(m_process, m_output, "[Server] Server started.", 30000);
    }
    bool stop(int signal) {
        // An instance that has ended has no pid: a kill of 0 would signal the test's whole
        // process group.
        if (m_process.state() == QProcess::NotRunning)
            return true;
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
        return m_process.waitForFinished(10000);
    }
    // Asks the desktop at this port for a screenshot, as the capture tab does; whether the
    // request was accepted.
    bool askCapture(const TestIdentity& desktop, quint16 port) {
        const QByteArray ended = "capture ended: 127.0.0.1 none";
        const qsizetype before = output().count(ended);
        m_process.write("capture 127.0.0.1 " + QByteArray::number(port) + " " +
                        desktop.fingerprint.toUtf8() + " none\n");
        QDeadlineTimer deadline(10000);
        while (output().count(ended) == before && !deadline.hasExpired() &&
               m_process.state() == QProcess::Running)
            QTest::qWait(20); // the peer's server answers meanwhile
        return output().count(ended) > before &&
               output().contains("[TCP] Capture response from Peer: 200");
    }
    qint64 pid() const { return m_process.processId(); }
    // Waits for an instance killed from elsewhere to be gone.
    bool reap() {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10000);
    }
    QByteArray output() {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

QStringList temporaryFiles(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {"*.uploading"}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// One small file asked for, offered and sent on the connection; whether the upload was
// answered 200.
bool uploadSmallFile(Instance& instance, const TestIdentity& peer, quint16 desktopPort,
                     TlsTestClient& client, const QString& name, const QByteArray& content) {
    return instance.askCapture(peer, desktopPort) && uploadOneFile(client, name, content);
}

} // namespace

// SIGKILL at unforeseen moments of a stream of small uploads (some land inside the gallery's
// write of the preferences file): after each restart the preferences read, every upload answered
// 200 before the kill is listed with its whole file, and no temporary file remains.
TEST(InstanceCrash, KillsInAStreamOfUploadsLoseNoAnsweredUpload) {
    GP_REQUIRE_PRIVATE_NETWORK();
    const TestIdentity& peer = testClientIdentity();
    ASSERT_FALSE(peer.certificatePem.isEmpty()) << "openssl is needed to make a test certificate";
    TemporaryHome home;
    PeerDesktop desktop(peer);
    ASSERT_TRUE(desktop.listen());
    const QString storage = home.dataDir() + "/glanceport";
    const QString preferencesFile = home.configDir() + "/glanceport/preferences.json";
    Json preferences = {
        {"version", 3},
        {"welcome_completed", true},
        {"devices",
         Json::array({toJsonText(pairedPeerRecord(peer, desktop.port())).toStdString()})}};
    writeFile(preferencesFile, QByteArray::fromStdString(preferences.dump()));

    // A picture: the receiver keeps nothing else under a picture's name.
    const QByteArray content = encodedImage("png", QSize(40, 30));
    QStringList answered;
    int sent = 0;
    std::mt19937 random(46);
    Instance instance(home);
    constexpr int kKills = 4;
    for (int round = 0; round <= kKills; ++round) {
        ASSERT_TRUE(instance.start()) << instance.output().toStdString();
        // What every earlier round was answered is there.
        const Json stored = Json::parse(contentOf(preferencesFile).toStdString(), nullptr, false);
        ASSERT_TRUE(stored.is_object()) << "round " << round;
        QStringList listed;
        for (const auto& text : stored.value("gallery_items", Json::array()))
            listed << QString::fromStdString(
                Json::parse(text.get<std::string>())["fileName"].get<std::string>());
        for (const QString& name : answered) {
            EXPECT_TRUE(listed.contains(name)) << name.toStdString() << ", round " << round;
            EXPECT_EQ(contentOf(storage + "/" + name), content) << name.toStdString();
        }
        EXPECT_EQ(temporaryFiles(storage), QStringList()) << "round " << round;
        if (round == kKills)
            break;

        // The kill comes from another thread while uploads run, at a moment the loop below
        // does not choose.
        const auto delay = std::chrono::milliseconds(150 + random() % 600);
        const pid_t pid = static_cast<pid_t>(instance.pid());
        // (0 would be this test's own process group.)
        ASSERT_GT(pid, 0) << instance.output().toStdString();
        std::thread killer([pid, delay] {
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
        });
        TlsTestClient client(kPort, &peer);
        if (client.connect()) {
            for (;;) {
                const QString name = QStringLiteral("shot-%1.png").arg(++sent);
                if (!uploadSmallFile(instance, peer, desktop.port(), client, name, content))
                    break;
                answered << name;
            }
        }
        killer.join();
        ASSERT_TRUE(instance.reap());
    }
    EXPECT_GT(answered.size(), kKills) << "uploads were answered between the kills";
    EXPECT_TRUE(instance.stop(SIGTERM));
}

// A kill at the one moment when a received screenshot lies under its final name and the gallery
// list does not name it yet: the directory flush right after its rename, the first fsync of a
// start whose identity is already stored (the store itself flushes with fdatasync). The
// requester asks for the screenshot first, as a device takes only what it asked for. The next
// start lists it.
TEST(InstanceCrash, AKillRightAfterAReceivedScreenshotsRenameLosesItNot) {
    GP_REQUIRE_PRIVATE_NETWORK();
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is needed to kill at the exact system call";
    const TestIdentity& peer = testClientIdentity();
    ASSERT_FALSE(peer.certificatePem.isEmpty()) << "openssl is needed to make a test certificate";
    TemporaryHome home;
    const QString storage = home.dataDir() + "/glanceport";
    const QString preferencesFile = home.configDir() + "/glanceport/preferences.json";
    PeerDesktop desktop(peer);
    ASSERT_TRUE(desktop.listen());
    const Json preferences = {
        {"version", 3},
        {"welcome_completed", true},
        {"devices",
         Json::array({toJsonText(pairedPeerRecord(peer, desktop.port())).toStdString()})}};
    writeFile(preferencesFile, QByteArray::fromStdString(preferences.dump()));
    auto listed = [&] {
        QStringList names;
        const Json stored = Json::parse(contentOf(preferencesFile).toStdString(), nullptr, false);
        if (stored.is_object())
            for (const auto& text : stored.value("gallery_items", Json::array()))
                names << QString::fromStdString(
                    Json::parse(text.get<std::string>())["fileName"].get<std::string>());
        return names;
    };

    Instance instance(home);
    // The first start makes the identity (the key file is flushed with fsync).
    ASSERT_TRUE(instance.start()) << instance.output().toStdString();
    ASSERT_TRUE(instance.stop(SIGTERM));

    ASSERT_TRUE(instance.start(testProgram("e2e/capture_requester"),
                               {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                "inject=fsync:signal=KILL:when=1"}))
        << instance.output().toStdString();
    const QString name = "Screenshot_2026-01-01_10.00.02.png";
    const QByteArray content = encodedImage("png", QSize(40, 30));
    {
        TlsTestClient client(kPort, &peer);
        ASSERT_TRUE(client.connect());
        EXPECT_FALSE(uploadSmallFile(instance, peer, desktop.port(), client, name, content))
            << "the kill came before the answer";
    }
    ASSERT_TRUE(instance.reap());
    // The kill came at the moment it was meant for.
    ASSERT_EQ(contentOf(storage + "/" + name), content) << instance.output().toStdString();
    ASSERT_FALSE(listed().contains(name));

    // The app's own start, which makes the gallery (and its repairs) at once.
    ASSERT_TRUE(instance.start(binDir() + "/glanceport")) << instance.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed().contains(name); }, 10000))
        << instance.output().toStdString();
    EXPECT_EQ(contentOf(storage + "/" + name), content);
    EXPECT_TRUE(instance.stop(SIGTERM));
}

class InstanceUpload : public ::testing::TestWithParam<int> {};

TEST_P(InstanceUpload, ACutOffUploadLeavesNothingAfterTheNextStart) {
    GP_REQUIRE_PRIVATE_NETWORK();
    const TestIdentity& peer = testClientIdentity();
    ASSERT_FALSE(peer.certificatePem.isEmpty()) << "openssl is needed to make a test certificate";
    TemporaryHome home;
    const QString storage = home.dataDir() + "/glanceport";

    // A peer paired with this instance, and files of the storage folder that must stay.
    PeerDesktop desktop(peer);
    ASSERT_TRUE(desktop.listen());
    Json preferences = {
        {"version", 3},
        {"welcome_completed", true},
        {"devices",
         Json::array({toJsonText(pairedPeerRecord(peer, desktop.port())).toStdString()})}};
    writeFile(home.configDir() + "/glanceport/preferences.json",
              QByteArray::fromStdString(preferences.dump()));
    const QMap<QString, QByteArray> kept = {
        {"earlier.png", "image"},
        {"notes.uploading", "not ours"},
        {"sub/.glanceport-0123.uploading", "not of our form"},
    };
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        writeFile(storage + "/" + it.key(), it.value());

    Instance instance(home);
    ASSERT_TRUE(instance.start()) << instance.output().toStdString();
    ASSERT_TRUE(instance.askCapture(peer, desktop.port())) << instance.output().toStdString();
    TlsTestClient client(kPort, &peer);
    ASSERT_TRUE(client.connect());
    const Json offer = {{"pairId", "record-of-peer"},
                        {"files",
                         {{"f1",
                           {{"id", "f1"},
                            {"fileName", "shot.png"},
                            {"size", kFileSize},
                            {"fileType", "image/png"}}}}}};
    client.send(httpRequest("POST", "/corvane/remote/pre-upload", {},
                            QByteArray::fromStdString(offer.dump())));
    const auto accepted = client.readReply();
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->status, 200) << accepted->body.toStdString();
    const Json session = Json::parse(accepted->body.toStdString());
    const QByteArray target =
        "/corvane/remote/upload?sessionId=" +
        QByteArray::fromStdString(session["sessionId"].get<std::string>()) +
        "&fileId=f1&token=" + QByteArray::fromStdString(session["files"]["f1"].get<std::string>());
    const auto others = temporaryFiles(storage).size();
    client.send("POST " + target + " HTTP/1.1\r\nhost: x\r\ncontent-length: " +
                QByteArray::number(kFileSize) + "\r\n\r\n" + QByteArray(64 * 1024, 'p'));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return temporaryFiles(storage).size() == others + 1; }, 10000))
        << "the upload began writing its temporary file";

    ASSERT_TRUE(instance.stop(GetParam()));
    EXPECT_EQ(temporaryFiles(storage).size(), others + 1) << "the cut-off upload left its file";

    // The other leftovers of a kill: a capture's empty reservation and a key write's temporary
    // go at the next start; a screenshot with content that the gallery does not list stays.
    writeFile(storage + "/Screenshot_2026-01-01_10.00.00.png", {});
    writeFile(storage + "/Screenshot_2026-01-01_10.00.01.png", "image");
    writeFile(home.configDir() + "/glanceport/key.new-0123abcd", "key");

    // The next start is the app's own, as a user's would be.
    ASSERT_TRUE(instance.start(binDir() + "/glanceport")) << instance.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !QFile::exists(storage + "/Screenshot_2026-01-01_10.00.00.png"); }, 10000))
        << instance.output().toStdString();
    EXPECT_EQ(contentOf(storage + "/Screenshot_2026-01-01_10.00.01.png"), "image");
    EXPECT_FALSE(QFile::exists(home.configDir() + "/glanceport/key.new-0123abcd"));
    EXPECT_TRUE(instance.output().contains(
        "[FileSaver] Unfinished uploads removed from the storage folder: 1"))
        << instance.output().toStdString();
    EXPECT_EQ(temporaryFiles(storage),
              QStringList({"notes.uploading", "sub/.glanceport-0123.uploading"}));
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        EXPECT_EQ(contentOf(storage + "/" + it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(QFile::exists(storage + "/shot.png"));
    EXPECT_TRUE(instance.stop(SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(QuitOrKill, InstanceUpload, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& test) {
                             return std::string(test.param == SIGTERM ? "Sigterm" : "Sigkill");
                         });
