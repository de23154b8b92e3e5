/*
 * Exercises the receiving of files from a paired peer by calling the ReceiveSessions handlers
 * directly with hand-built requests. The usual path is a pre-upload, which answers with a session
 * id and a token per file, then an upload for each file with those values, then a follow-up on the
 * event loop that shows the result and clears the session. The fixture's services are lambdas over
 * its own fields, so a test steers the sessions by changing a field. Two plain tests at the end
 * cover the wording of failure replies and the stopping of the server.
 */
#include "foundation/async.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/server/server_notifier.h"
#include "peer_link/sessions/receive/receive_sessions.h"
#include "peer_link/sessions/receive/received_upload.h"
#include "foundation/files/upload_errors.h"
#include "support/fake_timeline.h"
#include "support/full_file_system.h"
#include "support/test_env.h"
#include "support/memory_stores.h"
#include "support/test_images.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace gp;
using gp::test::runTask;

namespace {

// The address and certificate that requests carry unless a test passes others. A pre-upload is
// checked against the certificate, an upload or a cancel against the address that opened the
// session.
const QString kPeerIp = "10.0.0.2";
const QString kPeerFingerprint = "aa11bb22";
// Received files are kept only as pictures of their named type: three of different sizes.
const QByteArray& kShot = test::smallPng();
// The encoded bytes differ along with the sizes, so reading a stored file back shows which of two
// uploads of one name it holds.
const QByteArray kWide = test::encodedImage("png", QSize(9, 2));
const QByteArray kTall = test::encodedImage("png", QSize(2, 9));

// Writes each request to the user interface down as a line of text, in the order made, so a test
// can compare the whole sequence. Opening the viewer on three items of the peer at the first one
// gives "viewer 3 aa11bb22 0".
class RecordingScreens : public ReceiveScreens {
public:
    bool isRootMounted() const override { return true; }
    void popToFirstRoute() override { calls << "pop"; }
    void openImageViewer(QList<GalleryItem> items, QString sourceId, int initialIndex) override {
        calls << QStringLiteral("viewer %1 %2 %3").arg(items.size()).arg(sourceId).arg(initialIndex);
    }
    void showInfoSnackBar(QString text, QString actionLabel, std::function<void()> action) override {
        calls << "notice " + text + " / " + actionLabel;
        noticeAction = std::move(action);
    }
    void showErrorSnackBar(const QString& message) override { calls << "error " + message; }
    QStringList calls;
    std::function<void()> noticeAction;
};

struct Reply {
    int status = 0;
    Json body;
};

Reply parsed(const HttpReply& reply) {
    return {reply.status, parseJson(reply.body)};
}

// The size is what the peer announces, not a measure of what is sent later. Tests pass one that
// differs from the uploaded bytes to provoke a size mismatch.
FileDto descriptor(const QString& id, const QString& name, qint64 size) {
    FileDto f;
    f.id = id;
    f.fileName = name;
    f.size = size;
    f.fileType = FileType::image;
    return f;
}

// Gives each test its own storage folder, gallery, clock values and sessions. The helpers build
// requests and run the handlers to their end, so a test reads as a row of replies. Fields may be
// changed between calls, and the next service call sees the new value.
class ReceiveSession : public ::testing::Test {
protected:
    ReceiveSession() {
        // The session field starts out empty, so a test begins with a running server that has no
        // receive session.
        server.setState(ServerState{nullptr, "Me", 41283, std::nullopt, std::nullopt, nullptr});
        FavoriteDevice paired;
        paired.id = "record-of-peer";
        paired.fingerprint = kPeerFingerprint;
        paired.ip = kPeerIp;
        paired.port = 41283;
        paired.alias = "Phone";
        paired.pairId = QString("peers-own-id");
        // A copy with the same certificate and address, so that the missing pairId is all that can
        // get this record refused.
        FavoriteDevice unpaired = paired;
        unpaired.id = "record-unpaired";
        unpaired.pairId.reset();
        favorites = {paired, unpaired};

        ReceiveSessionServices services;
        // The lambdas read the fields when they are called, not when the fixture is built. That is
        // why a test can still set preview or move now after the sessions exist.
        services.favorites = [this] { return favorites; };
        services.storageFolder = [this] { return storage(); };
        services.previewCaptures = [this] { return preview; };
        services.gallery = [this]() -> GalleryNotifier& { return gallery; };
        services.progress = [this]() -> ProgressNotifier& { return progress; };
        services.networkLog = [this](const QString& line) { log << line; };
        services.screens = [this]() -> ReceiveScreens& { return screens; };
        services.sendSessions = []() -> SendSessionCanceller& {
            // Static, because the lambda returns a reference that has to stay valid after it has
            // returned.
            static NoSendSessions none;
            return none;
        };
        services.addedNoticeTexts = [] { return std::make_pair(QString("Added"), QString("Show")); };
        services.notEnoughSpaceText = [] { return QString("Not enough space"); };
        services.timers = timeline.timerFactory();
        services.now = [this] { return now; };
        // Looks the count up without inserting, so a record that was never asked for a capture
        // counts as 0 and is not awaited.
        services.captureAwaited = [this](const QString& recordId) {
            return askedCaptures.value(recordId) > 0;
        };
        // Confirming an upload uses up one asked capture. With a count of 2, the first session
        // brings it to 1 and a second is still taken; at 0 the next one is refused.
        services.uploadArriving = [this](const QString& recordId) {
            arriving << recordId;
            --askedCaptures[recordId];
        };
        sessions = std::make_unique<ReceiveSessions>(context, limiter, services);
    }

    QString storage() const { return dir.path() + "/storage"; }

    // The body is appended whole and finished before the handler sees it, so the handler has no
    // bytes to wait for. A fingerprint of nullopt stands for a request without a client
    // certificate.
    RequestPtr request(const QString& path, const QString& query, const QByteArray& body,
                       const QString& ip = kPeerIp,
                       std::optional<QString> fingerprint = kPeerFingerprint) {
        auto r = std::make_shared<HttpRequest>();
        r->method = "POST";
        r->path = path;
        r->query = QUrlQuery(query);
        r->remoteAddress = QHostAddress(ip);
        r->clientFingerprint = fingerprint;
        r->body = std::make_shared<RequestBody>(kUnlimitedBody, body.size());
        r->body->append(body);
        r->body->finish();
        return r;
    }

    // A session that answers a capture this device asked of the peer just before.
    Reply preUpload(const QList<FileDto>& files, const QString& pairId = "record-of-peer",
                    std::optional<QString> fingerprint = kPeerFingerprint) {
        // Sets the count to 1 instead of adding to it, so that pre-uploads refused before do not
        // leave captures piled up for later ones.
        askedCaptures[pairId] = 1;
        return unaskedPreUpload(files, pairId, std::move(fingerprint));
    }
    // Leaves the count of asked captures as the test set it. Files are keyed by their id in the
    // request, so two descriptors with the same id would end up as one entry.
    Reply unaskedPreUpload(const QList<FileDto>& files, const QString& pairId = "record-of-peer",
                           std::optional<QString> fingerprint = kPeerFingerprint) {
        // Starting from an empty object makes a call without files send an empty set of files, not
        // a missing or null one.
        Json body = {{"pairId", pairId.toStdString()}, {"files", Json::object()}};
        for (const auto& f : files)
            body["files"][f.id.toStdString()] = toJson(f);
        return parsed(runTask(sessions->handlePreUpload(request(
            "/corvane/remote/pre-upload", {}, QByteArray::fromStdString(body.dump()), kPeerIp,
            fingerprint))));
    }

    // Needs the reply of an accepted pre-upload, since the session id and the token are read from
    // its body. The token belongs to one file, so a session of three files needs three queries.
    QString uploadQuery(const Reply& pre, const QString& fileId) {
        return QStringLiteral("sessionId=%1&fileId=%2&token=%3")
            .arg(QString::fromStdString(pre.body["sessionId"]), fileId,
                 QString::fromStdString(pre.body["files"][fileId.toStdString()]));
    }

    Reply upload(const QString& query, const QByteArray& bytes, const QString& ip = kPeerIp) {
        return parsed(rawUpload(query, bytes, ip));
    }
    // Keeps the reply as it was sent, so a test can search the whole text of the body and not just
    // its known fields.
    HttpReply rawUpload(const QString& query, const QByteArray& bytes,
                        const QString& ip = kPeerIp) {
        return runTask(sessions->handleUpload(request("/corvane/remote/upload", query, bytes, ip)));
    }

    // Every file below the storage folder, hidden ones too, relative to it.
    QStringList storedFiles() const {
        QStringList found;
        QDirIterator it(storage(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(storage()).relativeFilePath(it.next());
        // The order in which a directory is walked is not defined, so the list is sorted before it
        // can be compared with an expected one.
        found.sort();
        return found;
    }

    // Finds temporary files by their suffix in subfolders too. Hidden files have to be asked for,
    // because the names begin with a dot.
    QStringList leftoverTemporaries() const {
        QStringList found;
        QDirIterator it(storage(), {"*.uploading"}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // The follow-up runs from the event loop and ends by removing the session's progress.
    void awaitFollowUp() {
        // The progress changes for other reasons than the session's removal, so the session is
        // looked at again after each signal. The wait ends after five rounds of at most a second
        // and reports nothing itself; the caller has to check that the session is gone.
        QSignalSpy removed(&progress, &NotifierBase::stateChanged);
        for (int i = 0; i < 5 && sessions->currentSession(); ++i)
            removed.wait(1000);
    }

    // Has to stand before persistence, which is initialised with storage() and so with the path of
    // this folder.
    QTemporaryDir dir;
    ProviderContainer container;
    ServerNotifier server{container};
    ServerContext context{container, server};
    RateLimiter limiter{20, std::make_shared<ManualClock>()};
    test::MemoryGalleryPersistence persistence{storage()};
    GalleryNotifier gallery{persistence};
    ProgressNotifier progress;
    RecordingScreens screens;
    test::FakeTimeline timeline;
    // Independent of timeline: timers fire from that one, while the age of a session is measured
    // with this value. A test therefore moves now first and the timeline after it, so that a timer
    // that fires finds the new time.
    DateTime now = *DateTime::parseIso("2025-01-02T10:11:12.000Z");
    QList<FavoriteDevice> favorites;
    QStringList log;
    QStringList arriving; // the records whose uploads were confirmed
    QMap<QString, int> askedCaptures; // per record, the captures asked and not yet answered
    bool preview = true;
    // Declared last, so it is destroyed first, while the fields that its services refer to are
    // still there.
    std::unique_ptr<ReceiveSessions> sessions;
};

} // namespace

TEST_F(ReceiveSession, PreUploadChecksAndReplies) {
    const auto file = descriptor("f1", "shot.png", 3);
    // An unknown pairing id gives 401, while a known one with the wrong certificate or none gives
    // 403. None of the refusals may open a session or report an arriving upload, which is checked
    // once after all of them.
    EXPECT_EQ(preUpload({file}, "nobody").status, 401);
    EXPECT_EQ(preUpload({file}, "record-unpaired").body["message"], "Unpaired devices");
    // The pairing id alone is not enough: the paired device's certificate must come with it.
    EXPECT_EQ(preUpload({file}, "record-of-peer", QString("other-cert")).status, 403);
    EXPECT_EQ(preUpload({file}, "record-of-peer", std::nullopt).status, 403);
    EXPECT_EQ(preUpload({}).body["message"], "Request must contain at least one file");
    const auto malformed = parsed(runTask(sessions->handlePreUpload(
        request("/corvane/remote/pre-upload", {}, "[1,2]"))));
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(malformed.body["message"], "Request body malformed");
    EXPECT_FALSE(sessions->currentSession());
    EXPECT_TRUE(arriving.isEmpty());

    const auto ok = preUpload({file, descriptor("f2", "b.png", 1)});
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(QString::fromStdString(ok.body["sessionId"]).size(), 32);
    EXPECT_EQ(ok.body["files"].size(), 2u);
    const auto session = sessions->currentSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->status, SessionStatus::sending);
    EXPECT_EQ(session->sender.ip, kPeerIp);
    EXPECT_EQ(session->sender.alias, "Phone");
    EXPECT_EQ(session->responseHandler, nullptr);
    EXPECT_TRUE(log.contains("[TCP] Confirming upload from Phone, 10.0.0.2 of shot.png, b.png"));

    // preUpload counts a new capture first, so the 409 comes from the session that is still open
    // and not from a capture that is missing. Even the peer that owns the open session gets it.
    const auto busy = preUpload({file});
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body["message"], "Blocked by another session");
    // Only the confirmed upload tells that a screenshot asked of that device is on its way.
    EXPECT_EQ(arriving, QStringList{"record-of-peer"});
}

TEST_F(ReceiveSession, UploadCheckRepliesInOrder) {
    // Puts status, message and code on one line. A success has neither message nor code, which
    // leaves the two spaces after the number in "200  ".
    const auto reply = [&](const QString& query, const QString& ip = kPeerIp) {
        const auto r = upload(query, kShot, ip);
        return QStringLiteral("%1 %2 %3")
            .arg(r.status)
            .arg(QString::fromStdString(r.body.value("message", "")),
                 QString::fromStdString(r.body.value("code", "")));
    };
    EXPECT_EQ(reply("sessionId=s&fileId=f"), "400 Missing parameters BAD_REQUEST");
    EXPECT_EQ(reply("sessionId=s&fileId=f&token=t"), "409 No session SESSION_INVALID");

    const auto pre = preUpload({descriptor("f1", "shot.png", kShot.size())});
    const QString good = uploadQuery(pre, "f1");
    // From here each query has one thing wrong and the rest right, which shows which check
    // answers. The wrong attempts must not use up the token, since the good query still has to
    // succeed after them.
    EXPECT_EQ(reply(good, "10.0.0.9"), "403 Invalid IP address: 10.0.0.9 SESSION_INVALID");
    EXPECT_EQ(reply(QString(good).replace(QRegularExpression("sessionId=\\w+"), "sessionId=x")),
              "403 Invalid session id SESSION_INVALID");
    EXPECT_EQ(reply(QString(good).replace(QRegularExpression("token=\\w+"), "token=x")),
              "403 Invalid token TOKEN_INVALID");
    EXPECT_EQ(reply(good), "200  ");
    // The token served once; the finished session is no longer sending.
    EXPECT_EQ(reply(good), "409 Recipient is in wrong state SESSION_INVALID");
}

TEST_F(ReceiveSession, FilesOfOneNameAreStoredApartAndJoinTheGallery) {
    auto first = descriptor("f1", "shot.png", kShot.size());
    first.timestamp = 1735812672000;
    const auto pre = preUpload({first, descriptor("f2", "shot.png", kWide.size()),
                                descriptor("f3", "../x/y.png", kTall.size())});
    EXPECT_EQ(upload(uploadQuery(pre, "f1"), kShot).status, 200);
    // Read before the follow-up has run, because that removes the session's progress.
    EXPECT_EQ(progress.progressOf(QString::fromStdString(pre.body["sessionId"]), "f1"), 1.0);
    EXPECT_EQ(upload(uploadQuery(pre, "f2"), kWide).status, 200);
    EXPECT_EQ(upload(uploadQuery(pre, "f3"), kTall).status, 200);

    QStringList names;
    for (const auto& item : gallery.state())
        names << item.fileName;
    // The gallery lists the newest first, so the first upload is the last entry. The second
    // "shot.png" gets a number, and "../x/y.png" loses its step upwards and is stored inside the
    // storage folder.
    EXPECT_EQ(names, QStringList({"x/y.png", "shot-2.png", "shot.png"}));
    EXPECT_EQ(gallery.state().last().timestamp.msecsSinceEpoch(), 1735812672000);
    EXPECT_EQ(gallery.state().last().fingerprint, kPeerFingerprint);
    EXPECT_EQ(gallery.state().last().alias, QString("Phone"));
    QFile stored(storage() + "/shot-2.png");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), kWide);

    awaitFollowUp();
    EXPECT_FALSE(sessions->currentSession());
    // The viewer opens once for the whole session, not once per file: three items, the peer's
    // fingerprint as their source, and the newest shown first.
    EXPECT_EQ(screens.calls, QStringList({"pop", "viewer 3 aa11bb22 0"}));
    EXPECT_TRUE(leftoverTemporaries().isEmpty());
}

// A name counts as taken when the gallery lists it, even with no file of that name on disk.
// Otherwise the new picture would appear under the old entry as well.
TEST_F(ReceiveSession, ANewFileNeverTakesTheNameOfAGalleryItemWhoseFileIsMissing) {
    GalleryItem listed;
    listed.id = "listed";
    listed.fileName = "shot.png"; // its file is gone from the storage folder
    listed.timestamp = now;
    runTask(gallery.dispatch(AddGalleryItemAction{listed}));
    const auto pre = preUpload({descriptor("f1", "shot.png", kShot.size())});
    EXPECT_EQ(upload(uploadQuery(pre, "f1"), kShot).status, 200);
    ASSERT_EQ(gallery.state().size(), 2);
    EXPECT_EQ(gallery.state()[0].fileName, "shot-2.png");
    EXPECT_EQ(gallery.state()[1].fileName, "shot.png");
    EXPECT_FALSE(QFileInfo::exists(storage() + "/shot.png"));
}

// The last file of a session, as peers may announce it and as storing it may fail: what is
// stored, what the gallery lists, what the peer is told, and that the session ends at once.
TEST_F(ReceiveSession, WhatTheLastFileOfASessionEndsAs) {
    // Describes the second and last file of a two-file session and what should become of it. The
    // fields after storedAs have defaults for the common case, so most rows can stop there.
    struct Row {
        const char* name;
        FileDto file;
        // Runs after the first file is stored and before the row's own upload, so a fault set up
        // here hits the last file alone.
        std::function<void()> prepare;
        int status;
        QString storedAs; // empty: the file failed, and nothing of it is left
        std::optional<qint64> timestamp = std::nullopt; // of the gallery entry; none: now
        QString fingerprint = kPeerFingerprint;
        std::optional<QByteArray> content = std::nullopt; // none: kShot
    };
    const QByteArray kJpeg = test::encodedImage("jpeg");
    // Takes the descriptor by value and returns the changed copy, so a row can set a field that
    // descriptor() has no parameter for.
    const auto with = [](FileDto file, auto change) {
        change(file);
        return file;
    };
    // 236 letters and ".png" make 240 bytes, which are kept as they are. The next row has 296 and
    // 4, so 300 bytes, and is cut to 251 and 4, so 255, with the extension left whole.
    const QString longName = QString(236, 'n') + ".png";
    // In the rows that bring content of their own, the announced size matches it, so that the
    // check of the content decides and not that of the size: "<html></html>" with its line end is
    // 15 bytes. The TIFF gives its length explicitly, because its zero bytes would end a plain
    // string early.
    const std::vector<Row> rows = {
        {"a name of 240 bytes", descriptor("f1", longName, kShot.size()), [] {}, 200, longName},
        {"a name of 300 bytes", descriptor("f1", QString(296, 'n') + ".png", kShot.size()), [] {}, 200,
         QString(251, 'n') + ".png"},
        {"a right-to-left override", descriptor("f1", QString("in") + QChar(0x202E) + "v.png", kShot.size()),
         [] {}, 200, "in_v.png"},
        {"a folder of our temporary names",
         descriptor("f1", ".glanceport-0123456789abcdef.uploading/x.png", kShot.size()), [] {}, 200,
         "_glanceport-0123456789abcdef.uploading/x.png"},
        {"a program named .png", descriptor("f1", "x.png", 4), [] {}, 415, "", std::nullopt,
         kPeerFingerprint, "\x7f" "ELF"},
        {"a page named .png", descriptor("f1", "x.png", 15), [] {}, 415, "", std::nullopt,
         kPeerFingerprint, "<html></html>\r\n"},
        {"a TIFF named .png", descriptor("f1", "x.png", 8), [] {}, 415, "", std::nullopt,
         kPeerFingerprint, QByteArray("II*\0\x08\0\0\0", 8)},
        {"an empty file named .png", descriptor("f1", "x.png", 0), [] {}, 415, "", std::nullopt,
         kPeerFingerprint, QByteArray()},
        {"a PNG named .jpg", descriptor("f1", "x.jpg", kShot.size()), [] {}, 415, ""},
        {"a picture under a name of no picture type", descriptor("f1", "x.exe", kShot.size()), [] {}, 415, ""},
        {"a JPEG", descriptor("f1", "j.jpeg", kJpeg.size()), [] {}, 200, "j.jpeg", std::nullopt,
         kPeerFingerprint, kJpeg},
        {"a time beyond what a date holds",
         with(descriptor("f1", "t.png", kShot.size()),
              [](FileDto& f) { f.timestamp = std::numeric_limits<qint64>::max(); }),
         [] {}, 200, "t.png"},
        {"the last time a date holds",
         with(descriptor("f1", "t.png", kShot.size()),
              [](FileDto& f) { f.timestamp = DateTime::kMaxMSecsSinceEpoch; }),
         [] {}, 200, "t.png", DateTime::kMaxMSecsSinceEpoch},
        {"an upper-case fingerprint",
         with(descriptor("f1", "f.png", kShot.size()), [](FileDto& f) { f.fingerprint = "CC33DD44"; }), [] {},
         200, "f.png", std::nullopt, "cc33dd44"},
        {"a folder part that is a file", descriptor("f1", "sub/x.png", kShot.size()),
         [this] {
             // A plain file stands where the upload needs a folder, so "sub/x.png" cannot be
             // created and the upload ends with 500.
             QFile file(storage() + "/sub");
             // A failure here leaves this lambda only; the row goes on and then fails at its own
             // checks.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         500, ""},
        {"a gallery entry that is not saved", descriptor("f1", "g.png", kShot.size()),
         [this] { persistence.failWrites = true; }, 500, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty gallery: a listed item whose file is gone keeps its
        // name from later uploads.
        persistence.failWrites = false;
        runTask(gallery.dispatch(DeleteGalleryItemsAction{[](const GalleryItem&) { return true; }}));
        QDir(storage()).removeRecursively();
        // The first file is a good one in all rows. After a failure the gallery therefore still
        // has "first.png" as its newest entry, and the session ends as finished with errors.
        const auto pre = preUpload({descriptor("f0", "first.png", kShot.size()), row.file});
        ASSERT_EQ(pre.status, 200);
        ASSERT_EQ(upload(uploadQuery(pre, "f0"), kShot).status, 200);
        row.prepare();
        const HttpReply reply = rawUpload(uploadQuery(pre, "f1"), row.content.value_or(kShot));
        EXPECT_EQ(reply.status, row.status);
        if (row.status == 415) {
            EXPECT_EQ(parseJson(reply.body).value("code", ""), "INVALID_CONTENT");
        }
        // Matters most for the rows that end with 500, where the text of a file system error could
        // carry the full path to the peer.
        EXPECT_FALSE(reply.body.contains(dir.path().toUtf8())) << reply.body.toStdString();

        QStringList expected = {"first.png"};
        if (!row.storedAs.isEmpty())
            expected << row.storedAs;
        // The file that the row itself put there is still in the folder and has to be expected
        // beside the stored ones.
        if (QFileInfo(storage() + "/sub").isFile())
            expected << "sub";
        expected.sort();
        EXPECT_EQ(storedFiles(), expected) << "no temporary file, no file the gallery lacks";
        // The list cannot be empty here, because the first file was stored above. On success the
        // row's own file stands in front of it.
        const GalleryItem& newest = gallery.state().first();
        if (row.storedAs.isEmpty()) {
            EXPECT_EQ(newest.fileName, "first.png");
            // The session can still be inspected at this point, since its follow-up waits for the
            // event loop, which awaitFollowUp runs below.
            ASSERT_TRUE(sessions->currentSession());
            EXPECT_EQ(sessions->currentSession()->status, SessionStatus::finishedWithErrors);
            EXPECT_EQ(sessions->currentSession()->files["f1"].status, FileStatus::failed);
        } else {
            EXPECT_EQ(newest.fileName, row.storedAs);
            // A row without a timestamp expects the receiving time. This covers the largest 64-bit
            // value too: it lies beyond what a date holds, so now is stored in its place, while
            // the last valid time is kept.
            EXPECT_EQ(newest.timestamp.msecsSinceEpoch(),
                      row.timestamp.value_or(now.msecsSinceEpoch()));
            EXPECT_EQ(newest.fingerprint, row.fingerprint);
        }
        awaitFollowUp();
        EXPECT_FALSE(sessions->currentSession()) << "the slot is free at once";
    }
}

// The first upload makes "x.png" a folder. The later file of that name must see the folder as a
// taken name and move on to "x-2.png", where a check for files alone would let it fail.
TEST_F(ReceiveSession, AFolderOfAPeersNamingNeverBlocksALaterName) {
    const auto pre = preUpload({descriptor("f1", "x.png/inner.png", kShot.size()),
                                descriptor("f2", "x.png", kShot.size())});
    EXPECT_EQ(upload(uploadQuery(pre, "f1"), kShot).status, 200);
    EXPECT_EQ(upload(uploadQuery(pre, "f2"), kShot).status, 200);
    EXPECT_TRUE(QFileInfo(storage() + "/x.png").isDir());
    EXPECT_TRUE(QFileInfo(storage() + "/x-2.png").isFile());
}

TEST_F(ReceiveSession, AnUploadStopsAtItsAnnouncedSize) {
    preview = false;
    // One byte more and one byte less than the 3 announced. Both give a mismatch, and the reply
    // names the length found: 4 for the first, 2 for the second.
    for (const QByteArray& bytes : {QByteArray("abcd"), QByteArray("ab")}) {
        const auto pre = preUpload({descriptor("f1", "shot.png", 3)});
        ASSERT_EQ(pre.status, 200);
        const auto r = upload(uploadQuery(pre, "f1"), bytes);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body["code"], "SIZE_MISMATCH");
        EXPECT_EQ(r.body["message"],
                  QStringLiteral("Size mismatch: expected 3, got %1").arg(bytes.size()).toStdString());
        EXPECT_TRUE(leftoverTemporaries().isEmpty());
        EXPECT_FALSE(QFile::exists(storage() + "/shot.png"));
        ASSERT_TRUE(sessions->currentSession());
        EXPECT_EQ(sessions->currentSession()->status, SessionStatus::finishedWithErrors);
        // The next round needs the slot: while this session is still open, its pre-upload would
        // get 409.
        awaitFollowUp();
        EXPECT_FALSE(sessions->currentSession());
    }
    // Nothing arrived: the failure shows, not an "added" notice nor an empty viewer.
    EXPECT_EQ(screens.calls.last(), "error Size mismatch: expected 3, got 2");
    EXPECT_FALSE(screens.calls.join("\n").contains("notice")) << screens.calls.join("\n").toStdString();
    EXPECT_FALSE(screens.calls.join("\n").contains("viewer")) << screens.calls.join("\n").toStdString();
}

// A receive on a full disk: the peer is told, and so is the user, in place of an empty viewer.
TEST_F(ReceiveSession, AnUploadOntoAFullDiskSaysSoAndOpensNoViewer) {
    test::FullFileSystem disk(256 * 1024, storage());
    GP_REQUIRE_MOUNTED(disk);
    // Filled before the pre-upload, which is accepted all the same. The lack of space shows when
    // the upload writes.
    disk.fill();
    const auto pre = preUpload({descriptor("f1", "shot.png", 3)});
    ASSERT_EQ(pre.status, 200);
    // These bytes are no picture, yet the reply is 500 and not 415, so the failed write is what
    // decides.
    EXPECT_EQ(upload(uploadQuery(pre, "f1"), "abc").status, 500);
    awaitFollowUp();
    ASSERT_FALSE(screens.calls.isEmpty());
    EXPECT_EQ(screens.calls.last(), "error Not enough space");
    EXPECT_FALSE(screens.calls.join("\n").contains("viewer")) << screens.calls.join("\n").toStdString();
    EXPECT_TRUE(gallery.state().isEmpty());
}

TEST_F(ReceiveSession, ACancelMidUploadLeavesNoTemporaryFile) {
    const auto pre = preUpload({descriptor("f1", "shot.png", 6)});
    // Built by hand because request() would finish the body. Here 3 of the announced 6 bytes are
    // there and the body stays open.
    auto r = std::make_shared<HttpRequest>();
    r->path = "/corvane/remote/upload";
    r->query = QUrlQuery(uploadQuery(pre, "f1"));
    r->remoteAddress = QHostAddress(kPeerIp);
    r->body = std::make_shared<RequestBody>(kUnlimitedBody, 6);
    r->body->append("abc");
    // The handler is not run to its end: it waits for the remaining bytes while the test goes on
    // and cancels the session.
    auto running = sessions->handleUpload(r);
    // The upload has begun writing: its temporary file is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return leftoverTemporaries().size() == 1; }, 10000));

    const QString id = QString::fromStdString(pre.body["sessionId"]);
    // A wrong session id and a right one from another address are both refused, and the session
    // has to survive both for the third cancel to succeed.
    EXPECT_EQ(parsed(runTask(sessions->handleCancel(
                         request("/corvane/remote/cancel", "sessionId=other", {}))))
                  .status,
              403);
    EXPECT_EQ(parsed(runTask(sessions->handleCancel(
                         request("/corvane/remote/cancel", "sessionId=" + id, {}, "10.0.0.9"))))
                  .status,
              403);
    EXPECT_EQ(parsed(runTask(sessions->handleCancel(
                         request("/corvane/remote/cancel", "sessionId=" + id, {}))))
                  .status,
              200);
    EXPECT_FALSE(sessions->currentSession());

    // The rest arrives after the cancel. The upload wakes, finds its session gone and fails,
    // although all 6 bytes came.
    r->body->append("def");
    r->body->finish();
    // The upload has to end before the folder is looked at, since the temporary file is still in
    // use until then.
    const auto failed = parsed(runTask(std::move(running)));
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body["code"], "SESSION_INVALID");
    EXPECT_EQ(failed.body["message"], "Server is in invalid state");
    EXPECT_TRUE(leftoverTemporaries().isEmpty());
    EXPECT_FALSE(QFile::exists(storage() + "/shot.png"));
}

TEST_F(ReceiveSession, TheWatchEndsASessionAfter120SecondsWithoutActivity) {
    const auto pre = preUpload({descriptor("f1", "shot.png", 3)});
    ASSERT_EQ(pre.status, 200);
    // Three ticks of 30 s bring the idle time to 90 s, short of the 120 s that end a session.
    for (int tick = 1; tick <= 3; ++tick) {
        now = now.addSecs(30);
        timeline.advance(std::chrono::seconds(30));
    }
    // Gives the event loop a turn, so that an end that was wrongly started would have run before
    // the check.
    runTask(delayMillis(0));
    EXPECT_TRUE(sessions->currentSession()); // 90 s idle
    now = now.addSecs(30);
    timeline.advance(std::chrono::seconds(30));
    // 120 s idle: the session's end runs on the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sessions->currentSession(); }, 10000));
    // The query was good while the session lived; after its end there is no session that could
    // take it.
    EXPECT_EQ(upload(uploadQuery(pre, "f1"), "abc").status, 409);
}

TEST_F(ReceiveSession, ASessionEndsWhenItTookLongerThanItsSizeAllowsHoweverActive) {
    // 10 MiB at the least rate: 40 s, and 180 s on top.
    const qint64 size = 10 << 20;
    const auto pre = preUpload({descriptor("f1", "big.png", size)});
    ASSERT_EQ(pre.status, 200);
    const QString id = QString::fromStdString(pre.body["sessionId"]);
    const auto trickle = [&](int seconds) {
        // Steps of 10 s, so 210 makes 21 of them. The activity after each step keeps the idle time
        // far below 120 s, which leaves the total time as the one reason to end the session.
        for (int i = 0; i < seconds / 10; ++i) {
            now = now.addSecs(10);
            timeline.advance(std::chrono::seconds(10));
            sessions->touchSessionWatch(id); // bytes keep arriving
        }
        runTask(delayMillis(0));
    };
    trickle(210);
    EXPECT_TRUE(sessions->currentSession()) << "within its time";
    trickle(30); // the watch's tick at 240 s finds it over its 220 s
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sessions->currentSession(); }, 10000));
    EXPECT_TRUE(log.last().startsWith("[TCP] Ending the receive session")) << log.last().toStdString();
    // The slot is free for the next peer.
    EXPECT_EQ(preUpload({descriptor("f1", "shot.png", kShot.size())}).status, 200);
}

TEST_F(ReceiveSession, ASessionMayAnnounceAtMost512MiB) {
    // The two sizes add up to exactly one byte over the limit, and further down to the limit
    // itself, which is still accepted. Announced sizes are enough for this check, so no file is
    // uploaded.
    const qint64 half = ReceiveSessions::kMaxSessionBytes / 2;
    const auto tooMuch = preUpload({descriptor("f1", "a.png", half), descriptor("f2", "b.png", half + 1)});
    EXPECT_EQ(tooMuch.status, 413);
    EXPECT_EQ(tooMuch.body["message"], "Files too large");
    EXPECT_FALSE(sessions->currentSession());
    const auto huge = preUpload({descriptor("f1", "a.png", qint64(100) * 1000 * 1000 * 1000)});
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(preUpload({descriptor("f1", "a.png", half), descriptor("f2", "b.png", half)}).status,
              200);
}

TEST_F(ReceiveSession, ASessionMayAnnounceAtMost32Files) {
    // Each file has 16 bytes, so even 3000 of them announce just 48000 bytes and the limit on the
    // session's size stays out of play.
    const auto files = [](int count) {
        QList<FileDto> list;
        for (int i = 0; i < count; ++i)
            list << descriptor(QString("f%1").arg(i), QString("s%1.png").arg(i), 16);
        return list;
    };
    const auto many = preUpload(files(3000));
    EXPECT_EQ(many.status, 413);
    EXPECT_EQ(many.body["message"], "Too many files");
    EXPECT_EQ(preUpload(files(ReceiveSessions::kMaxSessionFiles + 1)).status, 413);
    EXPECT_FALSE(sessions->currentSession());
    EXPECT_EQ(preUpload(files(ReceiveSessions::kMaxSessionFiles)).status, 200);
}

TEST_F(ReceiveSession, OnlyASessionAnsweringACaptureAskedOfThatPeerIsTaken) {
    const auto shot = descriptor("f1", "shot.png", kShot.size());
    // Asked of another device, or of none: the peer's session is refused before it exists.
    askedCaptures["record-of-another"] = 1;
    // Called without preUpload, which would set the count for this peer and hide the refusal.
    const auto unasked = unaskedPreUpload({shot});
    EXPECT_EQ(unasked.status, 403);
    EXPECT_EQ(unasked.body["message"], "No capture requested");
    EXPECT_FALSE(sessions->currentSession());
    EXPECT_TRUE(arriving.isEmpty());
    EXPECT_TRUE(log.contains(
        "[TCP] Refusing /PRE-UPLOAD from Phone, 10.0.0.2: no screenshot was asked of it"));

    // One capture asked, one session taken: once it is over, the next needs a capture of its own.
    askedCaptures["record-of-peer"] = 1;
    const auto answer = unaskedPreUpload({shot});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(upload(uploadQuery(answer, "f1"), kShot).status, 200);
    awaitFollowUp();
    ASSERT_FALSE(sessions->currentSession());
    EXPECT_EQ(unaskedPreUpload({shot}).status, 403);
    EXPECT_EQ(gallery.state().size(), 1);

    // Two captures asked: two sessions, one after the other.
    askedCaptures["record-of-peer"] = 2;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(unaskedPreUpload({shot}).status, 200) << i;
        // Cancelled instead of completed, to free the slot. The capture stays used up, because it
        // was counted when the upload was confirmed, so after two rounds nothing is left for a
        // third.
        runTask(sessions->cancelReceiveSession());
    }
    EXPECT_EQ(unaskedPreUpload({shot}).status, 403);
}

TEST_F(ReceiveSession, APeersSessionsTogetherBringAtMostTheirShareOfTenMinutes) {
    // Opens a session and cancels it at once, which frees the slot for the next. What it announced
    // still counts towards the peer's share.
    const auto session = [&](int count, qint64 size) {
        QList<FileDto> list;
        for (int i = 0; i < count; ++i)
            list << descriptor(QString("f%1").arg(i), QString("s%1.png").arg(i), size);
        const auto reply = preUpload(list);
        runTask(sessions->cancelReceiveSession());
        return reply;
    };
    struct Case {
        const char* label;
        int files;
        qint64 size;
    };
    const Case cases[] = {
        {"files", ReceiveSessions::kMaxSessionFiles, 16},
        {"bytes", 1, ReceiveSessions::kMaxSessionBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The number of full sessions that use up the share: by files where a session has many,
        // else by bytes.
        const int fit = c.files > 1 ? ReceiveSessions::kMaxPeerFiles / c.files
                                    : int(ReceiveSessions::kMaxPeerBytes / c.size);
        for (int i = 0; i < fit; ++i)
            ASSERT_EQ(session(c.files, c.size).status, 200) << i;
        // The smallest session there is, one file of one byte. It is refused because the loop left
        // no remainder, so a peer's limits have to stay whole multiples of a session's limits for
        // this to hold.
        const auto over = session(1, 1);
        EXPECT_EQ(over.status, 413);
        EXPECT_EQ(over.body["message"], "Too many files");
        // A refused session is no share: the window still ends on time.
        now = now.addSecs(9 * 60 + 59);
        // 599 s after the accepted sessions the share is still used up; 2 s later, at 601 s, it is
        // free again. A full session then fits, so neither refusal has taken a part of the share.
        EXPECT_EQ(session(1, 1).status, 413);
        now = now.addSecs(2);
        EXPECT_EQ(session(c.files, c.size).status, 200);
        now = now.addSecs(11 * 60); // the next case starts from a clear window
    }
}

TEST(UploadFailureReply, NeverNamesALocalPath) {
    const QString folder = "/home/someone/.local/share/glanceport";
    struct Case {
        const char* label;
        // Held as a pointer so that one table can hold exceptions of different types.
        std::exception_ptr error;
        QString reply;
    };
    // A path inside the folder is cut to the file's name, and the reason stays. A path held beside
    // the message does not reach the reply, and a message that names the folder itself is replaced
    // by a general text.
    const Case cases[] = {
        {"a rename that failed",
         std::make_exception_ptr(FileSystemError("Cannot rename file to '" + folder + "/a.png'",
                                                 folder + "/.glanceport-0.uploading",
                                                 "File name too long")),
         "Cannot rename file to 'a.png' (OS Error: File name too long)"},
        {"a taken name",
         std::make_exception_ptr(
             UploadException("WRITE_FAILED", "Destination already exists: " + folder + "/a.png")),
         "Destination already exists: a.png"},
        {"a folder that cannot be made",
         std::make_exception_ptr(FileSystemError("Creation failed", folder + "/sub")),
         "Creation failed"},
        {"the folder itself",
         std::make_exception_ptr(FileSystemError("Flush failed: " + folder, folder)),
         "The file could not be stored"},
    };
    for (const auto& c : cases) {
        const UploadFailure failure = describeUploadFailure(c.error, folder);
        EXPECT_EQ(failure.replyMessage, c.reply) << c.label;
        EXPECT_FALSE(failure.replyMessage.contains("/home")) << c.label;
        // The file system errors carry no code of their own and get this one, the same that the
        // upload exception in the table brings along.
        EXPECT_EQ(failure.code, "WRITE_FAILED") << c.label;
    }
}

TEST(ServerStop, EndsTheReceiveSession) {
    ProviderContainer container;
    ServerNotifier server(container);
    ReceiveSessionState session;
    session.sessionId = "s";
    // The session is placed in the state directly, without a pre-upload, so the stop has to end a
    // session that these handlers did not open.
    server.setState(ServerState{nullptr, "Me", 41283, std::nullopt, session, nullptr});
    container.override<ProgressProvider>(std::make_shared<ProgressNotifier>());
    runTask(server.stopServer());
    EXPECT_FALSE(server.state());
    // The state is gone by now, so the question for the current session has to be answered without
    // one.
    EXPECT_FALSE(server.routes().receiveSessions().currentSession());
}
