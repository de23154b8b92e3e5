// An accepted capture end to end inside one process: the screenshot through a fake tool, the
// optional gallery copy, and the send-back session or the failure notify to a fake requester
// on 127.0.0.1.

#include "peer_link/client/http_clients.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/sessions/send/capture_and_send.h"
#include "support/fake_messenger.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"
#include "support/fake_screenshot_tool.h"
#include "support/memory_stores.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace gp;

namespace {

// A small dark cyan screenshot.
std::shared_ptr<test::FakeScreenshotTool> makeTool() {
    auto tool = std::make_shared<test::FakeScreenshotTool>();
    // Odd, unequal sides, so the size check after the round trip would also notice a picture
    // scaled or turned on its way.
    tool->size = QSize(5, 3);
    tool->color = Qt::darkCyan;
    return tool;
}

// Counts the permission notices instead of showing them. The callback it is handed is dropped, so
// nothing that depends on the user's answer ever runs here.
class RecordingNotices : public CaptureNotices {
public:
    int shown = 0;
    void showCapturePermissionMissing(std::function<void()>) override { ++shown; }
};

} // namespace

// Plays both ends in one process: the TLS server is the requester, while the capture, the gallery
// and the send sessions are the real classes over fakes. The temporary folder doubles as the
// storage folder, so a test can list what a capture left behind.
class CaptureAndSend : public ::testing::Test {
protected:
    // The order matters: the server has to listen before its port goes into the requester's
    // record, the registry has to exist before the clients and sessions that share it, and the
    // gallery store before the notifier that is built on it.
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(storage.isValid());
        requesterServer = std::make_unique<test::TlsTestServer>(requesterIdentity);
        ASSERT_TRUE(requesterServer->listen());
        // Accepts each announced file with a token made from its id, so file "f" gets "tok-f".
        // Targets are matched by their start because the upload carries its session in the query.
        // Paths other than these two, such as the failure notify, get a default reply and are
        // still found in the server's list of requests.
        requesterServer->setHandler([this](const test::TlsTestServer::Request& r) {
            if (r.target.startsWith("/corvane/remote/pre-upload")) {
                const auto request = fromJsonText<PrepareUploadRequestDto>(r.body);
                PrepareUploadResponseDto answer{"remote-1", {}};
                for (auto it = request.files.cbegin(); it != request.files.cend(); ++it)
                    answer.files.insert(it.key(), "tok-" + it.key());
                return test::TlsTestServer::Reply{200, toJsonText(answer).toUtf8(),
                                                  "application/json", false};
            }
            if (r.target.startsWith("/corvane/remote/upload"))
                uploaded = r.body;
            return test::TlsTestServer::Reply{};
        });
        registry = std::make_shared<FingerprintRegistry>();
        const auto clients = buildHttpClients(
            TlsIdentity::fromPem(ownIdentity.certificatePem, ownIdentity.privateKeyPem), registry);
        sessions = std::make_unique<SendSessions>(SendSessions::Dependencies{
            clients.longClient, clients.uploadClient, registry, &progress, &networkLog, true});
        galleryStore = std::make_unique<test::MemoryGalleryPersistence>(storage.path());
        gallery = std::make_unique<GalleryNotifier>(*galleryStore);

        ScreenCapture::Dependencies deps;
        deps.host = HostChannel(&messenger);
        deps.tool = tool;
        // Two displays, so that a request for monitor 1, counted from zero, names one that exists.
        deps.displayCount = [] { return 2; };
        deps.onMacos = [] { return true; };
        // Completes at once, so no test spends real time on a delay the capture asks for.
        deps.delay = [](int) -> QCoro::Task<> { co_return; };
        capture = std::make_unique<ScreenCapture>(std::move(deps));

        requester = FavoriteDevice{"a-id",  requesterIdentity.fingerprint,
                                   "10.9.9.9", requesterServer->port(),
                                   "Phone", DeviceType::android,
                                   QString("Pixel"), QString("their-id"),
                                   true,    false,
                                   std::nullopt, std::nullopt};
    }

    // Each service is a getter that looks at the fixture when called, so settings changed after
    // this call still count. A test can replace a single getter in its copy, and the copy must not
    // outlive the fixture.
    CaptureAndSendServices services() {
        CaptureAndSendServices s;
        s.settings = [this] { return settings; };
        s.storageFolder = [this] { return storage.path(); };
        s.capture = [this]() -> ScreenCapture& { return *capture; };
        s.gallery = [this]() -> GalleryNotifier& { return *gallery; };
        s.sendSessions = [this]() -> SendSessions& { return *sessions; };
        // Only a weak reference is handed out; the fixture stays the owner of the notices.
        s.notices = [this] { return std::weak_ptr<CaptureNotices>(notices); };
        return s;
    }

    // Returns when the whole capture, including the send-back or the notify, has ended, so checks
    // can follow directly.
    void run(const CaptureDto& dto) {
        test::runTask(captureAndSend(services(), dto, requester, "127.0.0.1"));
    }

    QStringList storedFiles() const {
        return QDir(storage.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // Static, so the certificates are made once for the suite and not again for each test.
    static inline const test::TestIdentity requesterIdentity = test::makeTestIdentity("phone");
    static inline const test::TestIdentity ownIdentity = test::makeTestIdentity("desk");
    QTemporaryDir storage;
    std::unique_ptr<test::TlsTestServer> requesterServer;
    QByteArray uploaded;
    std::shared_ptr<FingerprintRegistry> registry;
    // This and the network log are passed to the sessions by address. Declared before them, they
    // are destroyed after them.
    ProgressNotifier progress;
    NetworkLogNotifier networkLog;
    std::unique_ptr<SendSessions> sessions;
    std::unique_ptr<test::MemoryGalleryPersistence> galleryStore;
    std::unique_ptr<GalleryNotifier> gallery;
    test::FakeMessenger messenger;
    std::shared_ptr<test::FakeScreenshotTool> tool = makeTool();
    std::unique_ptr<ScreenCapture> capture;
    std::shared_ptr<RecordingNotices> notices = std::make_shared<RecordingNotices>();
    FavoriteDevice requester;
    SettingsState settings;
};

TEST_F(CaptureAndSend, TheScreenshotGoesBackToTheRequesterAndLeavesNoFile) {
    settings.saveRemoteCaptures = false;
    run(CaptureDto{"a-id", "cap-1", 0, std::nullopt, false});

    const auto& requests = requesterServer->requests();
    // One pre-upload and one upload, in that order, which is why the checks below may use the
    // indexes 0 and 1.
    ASSERT_EQ(requests.size(), 2);
    // Sent to the address the request came from, presenting the requester's own pairing id.
    const auto preUpload = fromJsonText<PrepareUploadRequestDto>(requests[0].body);
    EXPECT_EQ(preUpload.pairId, "their-id");
    ASSERT_EQ(preUpload.files.size(), 1);
    const FileDto file = preUpload.files.first();
    EXPECT_TRUE(file.fileName.startsWith("Screenshot_")) << file.fileName.toStdString();
    EXPECT_TRUE(file.fileName.endsWith(".png")) << file.fileName.toStdString();
    EXPECT_EQ(file.fileType, FileType::image);
    // The size announced in the pre-upload has to match the bytes that the upload then delivered.
    EXPECT_EQ(file.size, uploaded.size());
    QImage received;
    ASSERT_TRUE(received.loadFromData(uploaded, "PNG"));
    EXPECT_EQ(received.size(), QSize(5, 3));
    // The target is only a path with a query; scheme and host are put in front to make it a full
    // URL. The session id must be the one the server gave in its pre-upload answer.
    const QUrlQuery query(QUrl("https://x" + QString::fromUtf8(requests[1].target)));
    EXPECT_EQ(query.queryItemValue("sessionId"), "remote-1");

    EXPECT_TRUE(storedFiles().isEmpty());
    EXPECT_TRUE(gallery->state().isEmpty());
    EXPECT_TRUE(sessions->state().isEmpty());
    EXPECT_EQ(notices->shown, 0);
}

TEST_F(CaptureAndSend, TheSendBackConnectsWhileTheToolStillWrites) {
    settings.saveRemoteCaptures = false;
    // A requester whose certificate is not the paired one: the connection made ahead is refused
    // as a request's would be, so nothing reaches it.
    const QString pairedFingerprint = requester.fingerprint;
    requester.fingerprint = QString(40, QLatin1Char('e'));
    // Keeps the event loop turning for 300 ms while the tool is busy, which gives the early
    // connection time to be tried and refused.
    tool->whileRunning = [&] { QTest::qWait(300); };
    run(CaptureDto{"a-id", "cap-1", 0, std::nullopt, false});
    EXPECT_TRUE(requesterServer->requests().isEmpty());
    EXPECT_TRUE(uploaded.isEmpty());

    // The pre-upload's and the upload's connections are up before the file exists, and the
    // session's requests then travel on them.
    requester.fingerprint = pairedFingerprint;
    // The count runs on over the whole life of the server and may include connections from the
    // refused run, so only the difference from here on is compared.
    const int before = requesterServer->connectionCount();
    // Stays -1 if the tool never runs, which the check for 2 would then show.
    int connectedWhileWriting = -1;
    // Holds the tool back until two new connections are there. If they were opened only after the
    // file was finished, this would wait the full 5 s and record fewer than 2.
    tool->whileRunning = [&] {
        (void)QTest::qWaitFor([&] { return requesterServer->connectionCount() >= before + 2; },
                              5000);
        connectedWhileWriting = requesterServer->connectionCount() - before;
    };
    run(CaptureDto{"a-id", "cap-2", 0, std::nullopt, false});

    EXPECT_EQ(connectedWhileWriting, 2);
    const auto& requests = requesterServer->requests();
    ASSERT_EQ(requests.size(), 2);
    // Still two after the run: neither request opened a third connection.
    EXPECT_EQ(requesterServer->connectionCount(), before + 2);
    EXPECT_NE(requests[0].connection, requests[1].connection);
    EXPECT_FALSE(uploaded.isEmpty());
}

TEST_F(CaptureAndSend, ASavedCaptureStaysInTheGalleryWithoutASource) {
    settings.saveRemoteCaptures = true;
    run(CaptureDto{"a-id", "cap-2", 0, 1, std::nullopt});

    ASSERT_EQ(gallery->state().size(), 1);
    const GalleryItem item = gallery->state().first();
    // Exactly one file, under the name the gallery lists; no temporary copy is left beside it.
    EXPECT_EQ(storedFiles(), QStringList{item.fileName});
    // Fingerprint and alias would name a sending device, and a screenshot taken here has none.
    EXPECT_EQ(item.fingerprint, std::nullopt);
    EXPECT_EQ(item.alias, std::nullopt);
    EXPECT_TRUE(item.timestamp.isUtc);
    EXPECT_EQ(item.id.size(), 32);
    QFile kept(storage.filePath(item.fileName));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The kept file is byte for byte what the requester received.
    EXPECT_EQ(kept.readAll(), uploaded);
}

TEST_F(CaptureAndSend, DisplayAndCursorComeFromTheRequestOrTheSetting) {
    struct Case {
        const char* label;
        CaptureDto dto;
        bool cursorSetting;
        QStringList arguments; // before the path
    };
    // Monitors count from 0 in the request and from 1 for the tool: none gives -D1, monitor 1
    // gives -D2. A cursor value in the request wins over the setting both ways, and only a missing
    // one falls back to it. A window capture names the window and passes no display, although
    // monitor 1 was asked.
    const Case cases[] = {
        {"no monitor, cursor from the setting", {"a-id", "c1", 0, std::nullopt, std::nullopt},
         true, {"-C", "-D1", "-x"}},
        {"monitor 1, request refuses the cursor", {"a-id", "c2", 0, 1, false}, true,
         {"-D2", "-x"}},
        {"window, cursor from the request", {"a-id", "c3", 1, 1, true}, false,
         {"-C", "-l812", "-o", "-x"}},
    };
    // The window id the host reports for the window case; it comes back as -l812.
    messenger.answer("getFrontWindowId", 812);
    for (const auto& c : cases) {
        // The one tool serves all cases, so its earlier runs are dropped before counting.
        tool->runs.clear();
        settings.includeCursor = c.cursorSetting;
        run(c.dto);
        ASSERT_EQ(tool->runs.size(), 1) << c.label;
        QStringList arguments = tool->runs.first();
        // The last argument is the output path, which differs from run to run.
        arguments.removeLast();
        EXPECT_EQ(arguments, c.arguments) << c.label;
    }
}

TEST_F(CaptureAndSend, AFailedCaptureShowsTheNoticeAndTellsTheRequester) {
    tool->write = test::FakeScreenshotTool::Write::nothing;
    run(CaptureDto{"a-id", "cap-3", 0, std::nullopt, std::nullopt});

    const auto& requests = requesterServer->requests();
    // Only the notify arrives: without a picture no pre-upload is sent.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].target, "/corvane/remote/notify");
    // The requester gets its own pairing id and the id of its capture, so it can tell which one
    // failed.
    EXPECT_EQ(fromJsonText<NotifyDto>(requests[0].body), (NotifyDto{"their-id", -1, "cap-3"}));
    EXPECT_EQ(notices->shown, 1);
    EXPECT_TRUE(storedFiles().isEmpty());
    EXPECT_TRUE(gallery->state().isEmpty());
}

TEST_F(CaptureAndSend, AStorageFolderThatCannotBeWrittenIsAFailedCapture) {
    // Saving is switched on so that the capture really needs the storage folder.
    settings.saveRemoteCaptures = true;
    auto s = services();
    s.storageFolder = [this] { return storage.filePath("missing/deeper"); };
    // A plain file takes the name "missing", so "missing/deeper" can neither exist nor be created
    // below it.
    QFile blocker(storage.filePath("missing"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    test::runTask(captureAndSend(s, CaptureDto{"a-id", "cap-4", 0, 0, false}, requester,
                                 "127.0.0.1"));
    ASSERT_EQ(requesterServer->requests().size(), 1);
    EXPECT_EQ(fromJsonText<NotifyDto>(requesterServer->requests()[0].body).text, "cap-4");
    // The folder is found unusable before the tool is started, so no screenshot is taken at all.
    EXPECT_TRUE(tool->runs.isEmpty());
}
