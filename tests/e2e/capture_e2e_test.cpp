// Two whole instances of the program, each with a home and a network namespace of its own,
// joined by a veth pair: the requester asks the desktop for a screenshot (curl speaks for the
// requester, with its certificate) and receives the desktop's screen in its gallery, pixel for
// pixel; a desktop that cannot capture tells the requester by a notify instead.

#include "foundation/ids/uuid.h"
#include "support/capture_e2e_fixture.h"
#include "support/test_env.h"
#include "support/x_test_window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

using namespace gp;
using namespace gp::test;

namespace {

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

// B is the whole requester, which asks A through its device list when told to; curl speaks for
// it where only A's answer matters (a device takes a screenshot only where it asked for one).
class CaptureEndToEnd : public CurlRequesterFixture {
protected:
    CaptureEndToEnd() : CurlRequesterFixture(testProgram("e2e/capture_requester"), {}) {}

    // curl inside B's namespace, with B's certificate: the body and the status on the last line.
    QString curlFromB(const QStringList& arguments) const {
        const auto result =
            runTool("ip", QStringList{"netns", "exec", m_net->b(), toolPath("curl"), "-k", "-sS",
                                      "--noproxy", "*", "--max-time", "15", "--cert",
                                      m_certificateB, "--key", m_keyB, "-w", "\n%{http_code}"} +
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
};

TEST_F(CaptureEndToEnd, TheRequesterKeepsTheDesktopsScreenPixelForPixel) {
    const QImage pattern = screenPattern(kScreenSize);
    XTestWindowOptions fullScreen;
    fullScreen.overrideRedirect = true;
    std::unique_ptr<XTestWindow> window;
    {
        InNamespace inA(m_net->a());
        window = std::make_unique<XTestWindow>(m_x->display(), QPoint(0, 0), pattern, fullScreen);
    }
    ASSERT_TRUE(window->show()) << "the pattern is not on the display";
    // B asks as its capture tab does, with its own setting: no cursor over the pattern.
    QJsonObject prefsB = m_b->preferences();
    prefsB.insert("include_cursor", false);
    ASSERT_TRUE(m_b->writePreferences(prefsB));
    ASSERT_NO_FATAL_FAILURE(startBoth(m_x->display()));

    ASSERT_TRUE(captureFromA()) << "B's capture request did not return";
    ASSERT_TRUE(m_b->output().contains("[TCP] Capture response from Desk A: 200"))
        << m_b->output().toStdString();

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
