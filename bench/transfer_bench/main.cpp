// Benchmark of file transfers over loopback, inside a network namespace of its own. For files of
// 1, 20 and 200 MiB (PNG pictures of that size) it prints the throughput of this app's send
// session (driven in this process) into a whole receiving instance against curl posting the
// same file into the same route, and of that receiver against nginx taking the same file from
// curl by WebDAV PUT and against a C writer putting the same bytes on the same disk with the
// receiver's flushes (the disk's durable limit), each as a ratio to its anchor; the receiver's
// memory and the longest stall of either side's event loop while the largest file moves; and the
// time from a capture request to a desktop instance until the screenshot is in the requester's
// gallery at 1920x1080 and 3840x2160 (also for the first capture of a desktop just started,
// whose send-back has no kept connection, and the pre-upload's own time from the desktop's log),
// beside the screenshot tool alone and ImageMagick's import, with the CPU either side spends.
// The receiver is the tests' requester program (the app's start-up without a window), since an
// instance takes only the sessions that answer a screenshot it asked for: it asks this process
// before each session, and the desktop instance for each timed capture.
//
// Then the peak memory of an idle whole instance with its window shown, beside a bare Qt Quick
// Controls Material window, offscreen and under Xvfb, with the start times of both.
//
// Then the memory of the instance waiting in the tray (started hidden) and with its window
// shown, beside two other tray tools, and the time a window started hidden takes to show.
//
// Last, the start with a gallery of 10,000 screenshots beside an empty gallery's, and what one
// gallery change costs in either.
//
//   transfer_bench [--sizes 1,20,200] [--runs 3] [--no-capture] [--only-capture] [--no-idle]
//                  [--only-idle] [--no-tray] [--only-tray] [--no-gallery] [--only-gallery]

#include "capture_latency.h"
#include "gallery_start.h"
#include "idle_memory.h"
#include "instance.h"
#include "nginx_anchor.h"
#include "rss_probe.h"
#include "transfer_runs.h"
#include "tray_memory.h"
#include "uploads.h"

#include "foundation/identity/security_context.h"
#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "support/tls_test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr int kReceiverPort = 41283;
constexpr int kDesktopPort = 41284;
constexpr int kNginxPort = 41285;
constexpr int kIdlePort = 41286;
constexpr int kTrayPort = 41287;
constexpr int kGalleryPort = 41288;
constexpr int kBenchPort = 41290;

void print(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

bool writePrivateFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
           file.write(content) == content.size();
}

struct Options {
    QList<qint64> sizesMiB{1, 20, 200};
    int runs = 3; // of each transfer per size
    bool capture = true;
    bool onlyCapture = false; // the capture latency alone, without transfers, idle and tray
    bool idle = true;
    bool onlyIdle = false; // the idle memory alone, without transfers or capture
    bool tray = true;
    bool onlyTray = false; // the tray memory alone
    bool gallery = true;
    bool onlyGallery = false; // the gallery's start alone
};

std::optional<Options> parseOptions(const QStringList& arguments) {
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--no-capture")) {
            options.capture = false;
        } else if (arguments[i] == QLatin1String("--only-capture")) {
            options.onlyCapture = true;
        } else if (arguments[i] == QLatin1String("--no-idle")) {
            options.idle = false;
        } else if (arguments[i] == QLatin1String("--only-idle")) {
            options.onlyIdle = true;
        } else if (arguments[i] == QLatin1String("--no-tray")) {
            options.tray = false;
        } else if (arguments[i] == QLatin1String("--only-tray")) {
            options.onlyTray = true;
        } else if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size()) {
            bool ok = false;
            options.runs = arguments[++i].toInt(&ok);
            if (!ok || options.runs <= 0)
                return std::nullopt;
        } else if (arguments[i] == QLatin1String("--no-gallery")) {
            options.gallery = false;
        } else if (arguments[i] == QLatin1String("--only-gallery")) {
            options.onlyGallery = true;
        } else if (arguments[i] == QLatin1String("--sizes") && i + 1 < arguments.size()) {
            options.sizesMiB.clear();
            for (const QString& part : arguments[++i].split(QLatin1Char(','))) {
                bool ok = false;
                const qint64 size = part.toLongLong(&ok);
                if (!ok || size <= 0)
                    return std::nullopt;
                options.sizesMiB << size;
            }
        } else {
            return std::nullopt;
        }
    }
    return options;
}

gp::FavoriteDevice pairedRecord(QString id, QString fingerprint, int port, QString alias,
                                QString theirIdOfUs) {
    gp::FavoriteDevice record;
    record.id = std::move(id);
    record.fingerprint = std::move(fingerprint);
    record.ip = QStringLiteral("127.0.0.1");
    record.port = port;
    record.alias = std::move(alias);
    record.deviceType = gp::DeviceType::linux;
    record.deviceModel = QStringLiteral("Linux");
    record.pairId = std::move(theirIdOfUs);
    return record;
}

// This process as the desktop the receiver asks for a screenshot before each session: it answers
// the receiver's look-up with its description and accepts the capture request; the session that
// follows is the answer.
void serveAsDesktop(gp::test::TlsTestServer& server, QString fingerprint) {
    server.setHandler([fingerprint](const gp::test::TlsTestServer::Request& request) {
        if (request.target.startsWith("/corvane/remote/info")) {
            const QJsonObject info{{QStringLiteral("alias"), QStringLiteral("Bench")},
                                   {QStringLiteral("deviceType"), QStringLiteral("linux")},
                                   {QStringLiteral("deviceModel"), QStringLiteral("Linux")},
                                   {QStringLiteral("fingerprint"), fingerprint},
                                   {QStringLiteral("port"), kBenchPort},
                                   {QStringLiteral("version"), QStringLiteral("G10")}};
            return gp::test::TlsTestServer::Reply{
                200, QJsonDocument(info).toJson(QJsonDocument::Compact)};
        }
        if (request.target == "/corvane/remote/capture")
            return gp::test::TlsTestServer::Reply{200, R"({"message":"OK"})"};
        return gp::test::TlsTestServer::Reply{404, "{}"};
    });
}

QCoro::Task<int> runBench(Options options) {
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/transfer-bench-XXXXXX"));
    if (!work.isValid()) {
        print(QStringLiteral("transfer_bench: no temporary folder"));
        co_return 1;
    }
    if (options.onlyTray) {
        for (const QString& line : co_await bench::measureTrayMemory(work.path(), kTrayPort))
            print(line);
        co_return 0;
    }
    if (options.onlyGallery) {
        for (const QString& line : co_await bench::measureGalleryStart(work.path(), kGalleryPort))
            print(line);
        co_return 0;
    }
    if (options.onlyIdle) {
        for (const QString& line : co_await bench::measureIdleMemory(work.path(), kIdlePort))
            print(line);
        co_return 0;
    }
    print(QStringLiteral("transfer_bench: %1 cores; loopback in a network namespace of its own; "
                         "receiver: the app's whole start-up without a window (the requester "
                         "program, offscreen), asking this process for a screenshot before each "
                         "session; sender: this process")
              .arg(QThread::idealThreadCount()));

    // This process's identity, as the sender and as curl's client certificate.
    const gp::StoredSecurityContext own = gp::generateSecurityContext();
    const QByteArray ownCertificate = gp::certificatePem(own.certificate).toLatin1();
    const QByteArray ownKey = gp::privateKeyPem(own.privateKey).toLatin1();
    const QString ownCertificatePath = work.filePath(QStringLiteral("bench-cert.pem"));
    const QString ownKeyPath = work.filePath(QStringLiteral("bench-key.pem"));
    if (!writePrivateFile(ownCertificatePath, ownCertificate) ||
        !writePrivateFile(ownKeyPath, ownKey)) {
        print(QStringLiteral("transfer_bench: cannot write the PEM files"));
        co_return 1;
    }

    bench::Instance receiver(QStringLiteral("Receiver"), work.path(), kReceiverPort);
    bench::Instance desktop(QStringLiteral("Desktop"), work.path(), kDesktopPort);
    const auto receiverIdentity = co_await receiver.makeIdentity();
    if (!receiverIdentity) {
        print(QStringLiteral("transfer_bench: the receiving instance did not make its identity"));
        co_return 1;
    }
    // The requester program from here on (the identity is the app's own first start): the
    // receiver takes a session only where it answers a screenshot it asked for, and this
    // program asks through its input line.
    receiver.setProgram(QStringLiteral(GP_BENCH_REQUESTER));
    co_await receiver.setIncludeCursor(false);
    std::optional<bench::InstanceIdentity> desktopIdentity;
    if (options.capture)
        desktopIdentity = co_await desktop.makeIdentity();

    const QString benchAtReceiver = gp::newRandomId();
    const QString receiverAtBench = gp::newRandomId();
    const QString desktopAtReceiver = gp::newRandomId();
    const QString receiverAtDesktop = gp::newRandomId();
    QList<gp::FavoriteDevice> receiverRecords{pairedRecord(benchAtReceiver, own.certificateHash,
                                                           kBenchPort, QStringLiteral("Bench"),
                                                           receiverAtBench)};
    if (desktopIdentity) {
        receiverRecords << pairedRecord(desktopAtReceiver, desktopIdentity->fingerprint,
                                        kDesktopPort, desktop.name(), receiverAtDesktop);
        QList<gp::FavoriteDevice> desktopRecords{
            pairedRecord(receiverAtDesktop, receiverIdentity->fingerprint, kReceiverPort,
                         receiver.name(), desktopAtReceiver)};
        co_await desktop.writeFavorites(std::move(desktopRecords));
    }
    co_await receiver.writeFavorites(receiverRecords);
    if (!co_await receiver.start()) {
        print(QStringLiteral("transfer_bench: the receiving instance did not start"));
        co_return 1;
    }
    gp::test::TestIdentity asDesktop{ownCertificate, ownKey, QSslCertificate(ownCertificate),
                                     QSslKey(ownKey, QSsl::Rsa), own.certificateHash};
    gp::test::TlsTestServer desktopServer(asDesktop);
    serveAsDesktop(desktopServer, own.certificateHash);
    if (!desktopServer.listen(QHostAddress::LocalHost, kBenchPort)) {
        print(QStringLiteral("transfer_bench: cannot listen on port %1").arg(kBenchPort));
        co_return 1;
    }
    co_await QCoro::sleepFor(1500ms);
    const long idleKiB = bench::statusKiB(receiver.pid(), "VmRSS");

    bench::OwnSender ours(ownCertificate, ownKey);
    bench::CurlSender curl(ownCertificatePath, ownKeyPath, QStringLiteral("127.0.0.2"),
                           work.path());
    const gp::Device target{QStringLiteral("127.0.0.1"),
                            kReceiverPort,
                            receiverIdentity->fingerprint,
                            receiver.name(),
                            QStringLiteral("Linux"),
                            gp::DeviceType::linux,
                            std::nullopt};
    bench::NginxAnchor nginx(work.filePath(QStringLiteral("nginx")));
    const bool nginxUp = co_await nginx.start(kNginxPort, ownCertificate, ownKey);
    print(QStringLiteral("receiver: idle VmRSS %1 KiB (1.5 s after its start)").arg(idleKiB));
    bench::TransferSetup setup{&receiver,      kBenchPort,      own.certificateHash,
                               target,         benchAtReceiver, work.path(),
                               &ours,          &curl,           nginxUp ? &nginx : nullptr,
                               ownCertificate, ownKey};
    QList<qint64> sizes = options.sizesMiB;
    // g++ 12 [conditional-await]
    bool transfersOk = true;
    // Our send sessions come from 127.0.0.1, as the desktop instance's do.
    std::chrono::steady_clock::time_point lastLoopbackSession{};
    if (!options.onlyCapture) {
        transfersOk =
            co_await bench::runTransfers(std::move(setup), std::move(sizes), options.runs);
        lastLoopbackSession = std::chrono::steady_clock::now();
    }
    nginx.stop();
    const bool failed = !transfersOk;

    if (!options.capture) {
        print(QStringLiteral("\ncapture latency: not measured (--no-capture)"));
    } else if (!desktopIdentity) {
        print(QStringLiteral("\ncapture latency: not measured (the desktop instance did not make "
                             "its identity)"));
    } else {
        print(QString());
        print(co_await bench::measureCaptureLatency(receiver, desktop, *desktopIdentity,
                                                    lastLoopbackSession));
    }

    const int receiverExit = co_await receiver.stop();
    if (receiverExit != 0)
        print(QStringLiteral("transfer_bench: the receiver ended with %1").arg(receiverExit));
    if (options.idle && !options.onlyCapture) {
        print(QString());
        for (const QString& line : co_await bench::measureIdleMemory(work.path(), kIdlePort))
            print(line);
    }
    if (options.tray && !options.onlyCapture) {
        print(QString());
        for (const QString& line : co_await bench::measureTrayMemory(work.path(), kTrayPort))
            print(line);
    }
    if (options.gallery && !options.onlyCapture) {
        print(QString());
        for (const QString& line : co_await bench::measureGalleryStart(work.path(), kGalleryPort))
            print(line);
    }
    co_return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto options = parseOptions(app.arguments().mid(1));
    if (!options) {
        std::fprintf(stderr, "usage: transfer_bench [--sizes 1,20,200] [--runs 3] [--no-capture] "
                             "[--only-capture] [--no-idle] [--only-idle] [--no-tray] [--only-tray] "
                             "[--no-gallery] [--only-gallery]\n");
        return 2;
    }
    if (!bench::enterOwnNetworkNamespace()) {
        std::fprintf(stderr, "transfer_bench needs a network namespace of its own and could not "
                             "make one (run it as root, or where unprivileged user namespaces "
                             "are allowed under unshare -rn)\n");
        return 1;
    }
    gp::logging::setRootLevel(gp::LogLevel::warning());
    int rc = 1;
    QTimer::singleShot(0, [&] {
        QCoro::connect(runBench(*options), &app, [&](int result) {
            rc = result;
            QCoreApplication::exit(0);
        });
    });
    app.exec();
    return rc;
}
