// Send sessions against a fake peer on 127.0.0.1: pre-upload outcomes, partial acceptance,
// cancel with uploads in flight, and what reaches the network log.

#include "peer_link/client/http_clients.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/sessions/send/send_providers.h"
#include "peer_link/sessions/send/send_sessions.h"
#include "support/test_env.h"
#include "support/tls_test_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace gp;

// Checks the sending side in two ways. Pure helpers for worker counts, chunk sizes and URL
// trimming are called directly, while SendSessions runs over real TLS against a scripted server. A
// networked test first sets the peer's handler, then starts a session and runs its task to the
// end. After that it compares three records: the requests the peer received, the session state and
// the network log. The last test needs no peer, because it writes the session state itself and
// only asks who may cancel.
TEST(SendProfile, WorkerCountsAndChunkSizes) {
    Device phone{"10.0.0.2", 1, "fp", "Phone", std::nullopt, DeviceType::ios, std::nullopt};
    Device desktop = phone;
    desktop.deviceType = DeviceType::windows;
    const auto toPhone = transferProfileFor(phone, true);
    const auto toDesktop = transferProfileFor(desktop, true);
    EXPECT_EQ(toPhone, (TransferProfile{3, false}));
    EXPECT_EQ(toDesktop, (TransferProfile{4, true}));
    // With the second argument false, the desktop gets the same profile as the phone.
    EXPECT_EQ(transferProfileFor(desktop, false), (TransferProfile{3, false}));

    // Parentheses matter here: they give five entries of 1000, where braces would give the two
    // entries 5 and 1000.
    const QList<qint64> five(5, 1000);
    QList<qint64> fiveWithHuge = five;
    fiveWithHuge[2] = 64 * kMiB;
    struct Case {
        TransferProfile profile;
        QList<qint64> sizes;
        int workers;
    };
    // The profile sets the upper bound and the file list can lower it: no file needs 0 workers,
    // one file 1, two small files 2 although the phone profile allows 3. One 64 MiB file among
    // five brings the phone from 3 down to 2 but leaves the desktop at 4.
    const std::vector<Case> cases{{toPhone, five, 3},   {toPhone, fiveWithHuge, 2},
                                  {toDesktop, five, 4}, {toDesktop, fiveWithHuge, 4},
                                  {toPhone, {1000}, 1}, {toDesktop, {64 * kMiB}, 1},
                                  {toDesktop, {}, 0},   {toPhone, {1, 2}, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(parallelUploadCount(c.profile, c.sizes), c.workers) << c.sizes.size();

    // The minimum depends on both profile and file size. A 5 MiB file gives 1 MiB for the desktop
    // but 256 KiB for the phone, and 25 MiB raises the desktop's to 1.5 MiB. A file of 100 bytes
    // still gets 128 KiB, more than the file holds.
    EXPECT_EQ(minimumChunkSize(toDesktop, 5 * kMiB), kMiB);
    EXPECT_EQ(minimumChunkSize(toPhone, 5 * kMiB), 256 * 1024);
    EXPECT_EQ(minimumChunkSize(toDesktop, 25 * kMiB), kMiB + kMiB / 2);
    EXPECT_EQ(minimumChunkSize(toPhone, 100), 128 * 1024);
}

TEST(SendErrors, UrlQueriesNeverReachTheLog) {
    // The cut runs from the question mark to the next space, so the server's answer after the URL
    // stays readable.
    EXPECT_EQ(
        withoutUrlQueries("Error transferring https://10.0.0.2:41283/corvane/remote/upload"
                          "?sessionId=s&fileId=f&token=secret - server replied: x"),
        "Error transferring https://10.0.0.2:41283/corvane/remote/upload - server replied: x");
}

// Each test gets a new peer, registry, log and SendSessions. A fatal failure in SetUp keeps the
// test body from running, so the tests can use these members without checking them.
class SendSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GP_REQUIRE_PRIVATE_NETWORK();
        peer = std::make_unique<test::TlsTestServer>(peerIdentity);
        ASSERT_TRUE(peer->listen());
        registry = std::make_shared<FingerprintRegistry>();
        // The clients and SendSessions share one registry; giving them separate ones would split
        // what each knows of fingerprints.
        const auto clients = buildHttpClients(
            TlsIdentity::fromPem(ownIdentity.certificatePem, ownIdentity.privateKeyPem), registry);
        sessions = std::make_unique<SendSessions>(SendSessions::Dependencies{
            clients.longClient, clients.uploadClient, registry, &progress, &networkLog, true});
        // Built only after listen(), since the port is read from the listening peer. The
        // fingerprint is that of the certificate the peer serves.
        target =
            Device{"127.0.0.1",     peer->port(), peerIdentity.fingerprint, "Phone", QString("iOS"),
                   DeviceType::ios, std::nullopt};
        ASSERT_TRUE(dir.isValid());
    }

    // Writes a real file, because the session gets a path and not the bytes. The same name used
    // twice in a test overwrites the earlier file. A failed open is reported with EXPECT, as
    // ASSERT cannot be used in a function that returns a value.
    CrossFile fileOf(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        return CrossFile{name,         fileTypeFromName(name),  content.size(), std::nullopt, path,
                         std::nullopt, DateTime::now().toUtc(), std::nullopt,   std::nullopt};
    }

    // A copy of the log so far. Nothing clears the log within a test, so lines of earlier steps
    // are still in it.
    QStringList logLines() const {
        QStringList out;
        for (const auto& e : networkLog.state())
            out << e.log;
        return out;
    }

    // Static, so the key pairs are made once and not again for each test.
    static inline const test::TestIdentity peerIdentity = test::makeTestIdentity("peer");
    static inline const test::TestIdentity ownIdentity = test::makeTestIdentity("own");
    std::unique_ptr<test::TlsTestServer> peer;
    std::shared_ptr<FingerprintRegistry> registry;
    // SendSessions holds the addresses of both notifiers. They are declared before it and so are
    // destroyed after it.
    ProgressNotifier progress;
    NetworkLogNotifier networkLog;
    std::unique_ptr<SendSessions> sessions;
    Device target;
    QTemporaryDir dir;
};

// A 204 means the peer wants none of the files: the single recorded request shows that no upload
// followed.
TEST_F(SendSessionsTest, AnswerWithoutContentEndsTheSessionAtOnce) {
    peer->setHandler([](const auto&) { return test::TlsTestServer::Reply{204, {}, {}, false}; });
    test::runTask(sessions->startSendSession({fileOf("a.png", "png")}, "pair", "s1", target));
    EXPECT_TRUE(sessions->state().isEmpty());
    // ASSERT, since the next lines index the list.
    ASSERT_EQ(peer->requests().size(), 1);
    EXPECT_EQ(peer->requests()[0].target, "/corvane/remote/pre-upload");
    const Json body = parseJson(peer->requests()[0].body);
    EXPECT_EQ(body["pairId"], "pair");
    EXPECT_EQ(body["files"].size(), 1u);
    EXPECT_TRUE(logLines().contains("[TCP] Sending /PRE-UPLOAD to Phone, 127.0.0.1"));
}

TEST_F(SendSessionsTest, OnlyFilesWithATokenAreUploaded) {
    QString acceptedId;
    peer->setHandler([&](const test::TlsTestServer::Request& r) {
        if (r.target.startsWith("/corvane/remote/pre-upload")) {
            const auto request = fromJsonText<PrepareUploadRequestDto>(r.body);
            // The sender chooses the file ids, so the peer has to look up the one that belongs to
            // b.txt before it can grant a token for it.
            for (auto it = request.files.cbegin(); it != request.files.cend(); ++it)
                if (it.value().fileName == "b.txt")
                    acceptedId = it.key();
            PrepareUploadResponseDto answer{"remote-1", {{acceptedId, "tok-b"}}};
            return test::TlsTestServer::Reply{200, toJsonText(answer).toUtf8(), "application/json",
                                              false};
        }
        return test::TlsTestServer::Reply{};
    });
    test::runTask(sessions->startSendSession({fileOf("a.png", "aaaa"), fileOf("b.txt", "bbbbbb")},
                                             "pair", "s2", target));
    ASSERT_EQ(peer->requests().size(), 2);
    const auto& upload = peer->requests()[1];
    // The recorded target is only path and query; a made-up scheme and host let QUrl split it.
    const QUrl url(QStringLiteral("https://x") + QString::fromUtf8(upload.target));
    EXPECT_EQ(url.path(), "/corvane/remote/upload");
    // The upload names the peer's session id, remote-1, and not the local s2.
    EXPECT_EQ(url.query(), "sessionId=remote-1&fileId=" + acceptedId + "&token=tok-b");
    EXPECT_EQ(upload.body, "bbbbbb");
    EXPECT_EQ(upload.headers.value("content-type"), "text/plain");
    EXPECT_TRUE(sessions->state().isEmpty()); // finished sessions are closed
    EXPECT_TRUE(logLines().contains("[TCP] Uploading finished successfully"));
}

TEST_F(SendSessionsTest, RefusedPreUploadsAreLoggedAndLeaveNoSession) {
    struct Case {
        int status;
        QByteArray body;
        QString line;
    };
    // Each log line is the status in brackets followed by the message from the JSON body. The
    // texts differ, so the second case cannot pass on the line left by the first.
    const std::vector<Case> cases{
        {409, R"({"message":"Blocked by another session"})", "[409] Blocked by another session"},
        {429, R"({"message":"Too many requests"})", "[429] Too many requests"}};
    for (const auto& c : cases) {
        peer->setHandler([&](const auto&) {
            return test::TlsTestServer::Reply{c.status, c.body, "application/json", false};
        });
        // Both cases use the id s3. The second can only start because the first left no session
        // behind.
        test::runTask(sessions->startSendSession({fileOf("a.png", "a")}, "pair", "s3", target));
        EXPECT_TRUE(logLines().contains(c.line)) << c.line.toStdString();
        EXPECT_TRUE(sessions->state().isEmpty());
    }
}

TEST_F(SendSessionsTest, CancelAbortsUploadsInFlightAndMarksNoFileFailed) {
    int uploadsSeen = 0;
    peer->setHandler([&](const test::TlsTestServer::Request& r) {
        if (r.target.startsWith("/corvane/remote/pre-upload")) {
            const auto request = fromJsonText<PrepareUploadRequestDto>(r.body);
            // Each file gets a token, so both are uploaded and both hang.
            PrepareUploadResponseDto answer{"remote", {}};
            for (auto it = request.files.cbegin(); it != request.files.cend(); ++it)
                answer.files.insert(it.key(), "t-" + it.key());
            return test::TlsTestServer::Reply{200, toJsonText(answer).toUtf8(), "application/json",
                                              false};
        }
        ++uploadsSeen;
        return test::TlsTestServer::Reply{200, {}, {}, true}; // never answers
    });
    // The task is kept and not run to its end here, as the uploads never get an answer.
    auto task = sessions->startSendSession({fileOf("a.png", "a"), fileOf("b.png", "b")}, "pair",
                                           "s4", target);
    QSignalSpy received(peer.get(), &test::TlsTestServer::requestReceived);
    // The counter ends the wait, not the number of signals, so a signal for the pre-upload would
    // not end it early. Each wait is limited to 5 seconds.
    while (uploadsSeen < 2)
        ASSERT_TRUE(received.wait(5000));
    ASSERT_TRUE(sessions->isSessionActive("s4"));

    // A second start with the same id while it runs changes nothing.
    const auto before = sessions->state().value("s4");
    test::runTask(sessions->startSendSession({fileOf("c.png", "c")}, "pair", "s4", target));
    EXPECT_EQ(sessions->state().value("s4"), before);

    QList<SendSessionState> seen;
    // States are collected as they change, because the session may be gone from the map once the
    // task ends. The contains() check keeps value() from adding a default state for a missing id.
    QObject::connect(sessions.get(), &NotifierBase::stateChanged, [&] {
        if (sessions->state().contains("s4"))
            seen << sessions->state().value("s4");
    });
    // Cancel comes before the task is awaited: with a silent peer nothing else would end the
    // uploads.
    sessions->cancelSendSession("s4");
    test::runTask(std::move(task));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.back().status, SessionStatus::canceledByReceiver);
    // An aborted transfer must not be taken for a failed one.
    for (const auto& f : seen.back().files)
        EXPECT_NE(f.status, FileStatus::failed);
    EXPECT_TRUE(logLines().contains("[TCP] Uploading was canceled"));
    for (const auto& line : logLines())
        EXPECT_FALSE(line.contains("token=")) << line.toStdString();
}

TEST_F(SendSessionsTest, FailedUploadLogsWithoutItsToken) {
    peer->setHandler([&](const test::TlsTestServer::Request& r) {
        if (r.target.startsWith("/corvane/remote/pre-upload")) {
            const auto request = fromJsonText<PrepareUploadRequestDto>(r.body);
            PrepareUploadResponseDto answer{"remote", {{request.files.firstKey(), "secret-token"}}};
            return test::TlsTestServer::Reply{200, toJsonText(answer).toUtf8(), "application/json",
                                              false};
        }
        return test::TlsTestServer::Reply{500, "Internal Server Error", "text/plain", false};
    });
    test::runTask(sessions->startSendSession({fileOf("a.png", "a")}, "pair", "s5", target));
    EXPECT_TRUE(logLines().contains("[TCP] Uploading finished with errors"));
    bool errorLine = false;
    // The error line is matched by its start only, while the token is searched for in the whole of
    // each line.
    for (const auto& line : logLines()) {
        EXPECT_FALSE(line.contains("secret-token")) << line.toStdString();
        errorLine = errorLine || line.startsWith("[TCP] Error while uploading a.png: [500]");
    }
    EXPECT_TRUE(errorLine);
}

// A failed capture is sent as code -1 with the capture's id as its text.
TEST_F(SendSessionsTest, FailedCaptureIsNotified) {
    test::runTask(sessions->sendCaptureFailed("cap-1", "pair", target));
    ASSERT_EQ(peer->requests().size(), 1);
    EXPECT_EQ(peer->requests()[0].target, "/corvane/remote/notify");
    const Json body = parseJson(peer->requests()[0].body);
    EXPECT_EQ(body["code"], -1);
    EXPECT_EQ(body["text"], "cap-1");
    EXPECT_TRUE(logLines().contains("[TCP] Sending /NOTIFY:-1 to Phone, 127.0.0.1"));
}

// Remote session id, address and the sending status must all match. Empty dependencies are enough,
// since only state and cancel tokens are touched.
TEST(SendSessionCancel, OnlyTheReceiverOfASendingSessionStopsIt) {
    SendSessions sessions(SendSessions::Dependencies{});
    const auto session = [](const QString& id, const QString& remote, const QString& ip,
                            SessionStatus status) {
        SendSessionState s;
        s.sessionId = id;
        s.remoteSessionId = remote;
        s.target.ip = ip;
        s.status = status;
        s.cancelToken = std::make_shared<CancelToken>();
        return s;
    };
    const QMap<QString, SendSessionState> start{
        {"a", session("a", "r1", "10.0.0.2", SessionStatus::sending)},
        {"b", session("b", "r2", "10.0.0.3", SessionStatus::waiting)},
    };
    struct Case {
        const char* label;
        QString remoteSessionId;
        QString ip;
        bool cancels;
    };
    // The cancelling case has to stay last. The states in start hold shared tokens, so setState
    // brings back the status but not a token that was already cancelled.
    const Case cases[] = {
        {"another address", "r1", "10.0.0.9", false},
        {"unknown session", "r9", "10.0.0.2", false},
        {"not sending yet", "r2", "10.0.0.3", false},
        {"its receiver", "r1", "10.0.0.2", true},
    };
    for (const auto& c : cases) {
        sessions.setState(start);
        EXPECT_EQ(cancelSendSessionOfReceiver(sessions, c.remoteSessionId, c.ip), c.cancels)
            << c.label;
        // Session a is checked in each case, also when the request names b, so a cancel that hits
        // the wrong session shows up.
        EXPECT_EQ(sessions.state()["a"].status,
                  c.cancels ? SessionStatus::canceledByReceiver : SessionStatus::sending)
            << c.label;
        EXPECT_EQ(sessions.state()["a"].cancelToken->isCanceled(), c.cancels) << c.label;
    }
}
