// Benchmark of file transfers over loopback, inside a network namespace of its own. For files of
// 1, 20 and 200 MiB it prints the throughput of this app's send session (driven in this
// process) into a whole receiving instance, and beside it, in the same run, of curl posting the
// same file into the same receiving route; the receiver's memory while the 200 MiB file
// arrives; and the time from a capture request to a desktop instance until the screenshot is
// in the requester's gallery, less the screenshot tool's own time.
//
//   transfer_bench [--sizes 1,20,200] [--no-capture]

#include "capture_latency.h"
#include "instance.h"
#include "rss_probe.h"
#include "uploads.h"

#include "foundation/ids/uuid.h"
#include "foundation/logging/logger.h"
#include "foundation/identity/security_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kReceiverPort = 41283;
constexpr int kDesktopPort = 41284;
// curl connects from its own loopback address, so each sender has its own allowance of the
// receiver's transfer rate limit (20 a minute per address).
const QString kCurlSourceIp = QStringLiteral("127.0.0.2");

void print(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool writeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Random bytes, so that nothing on the way could shorten them; one block, repeated.
    QByteArray block(kMiB, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                          block.size() / qsizetype(sizeof(quint32)));
    for (qint64 left = size; left > 0; left -= block.size())
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    return file.flush();
}

bool writePrivateFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
           file.write(content) == content.size();
}

// The received copy has the sent size; it is removed afterwards so the disk does not fill up.
bool takeReceivedFile(const QString& folder, const QString& name, qint64 size) {
    QFile received(folder + QLatin1Char('/') + name);
    const bool complete = received.exists() && received.size() == size;
    received.remove();
    return complete;
}

struct Options {
    QList<qint64> sizesMiB{1, 20, 200};
    bool capture = true;
};

std::optional<Options> parseOptions(const QStringList& arguments) {
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--no-capture")) {
            options.capture = false;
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

// Repetitions per size: small files are quick and noisy, large ones slow and steady. Together
// they stay well inside the receiver's rate limit.
int repetitionsFor(qint64 sizeMiB) { return sizeMiB >= 100 ? 1 : sizeMiB >= 10 ? 3 : 5; }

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

QCoro::Task<int> runBench(Options options) {
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/transfer-bench-XXXXXX"));
    if (!work.isValid()) {
        print(QStringLiteral("transfer_bench: no temporary folder"));
        co_return 1;
    }
    print(QStringLiteral("transfer_bench: %1 cores; loopback in a network namespace of its own; "
                         "receiver: a whole glanceport instance (offscreen, started hidden); "
                         "sender: this process")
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
    std::optional<bench::InstanceIdentity> desktopIdentity;
    if (options.capture)
        desktopIdentity = co_await desktop.makeIdentity();

    const QString benchAtReceiver = gp::newRandomId();
    const QString receiverAtBench = gp::newRandomId();
    const QString desktopAtReceiver = gp::newRandomId();
    const QString receiverAtDesktop = gp::newRandomId();
    QList<gp::FavoriteDevice> receiverRecords{pairedRecord(
        benchAtReceiver, own.certificateHash, 41290, QStringLiteral("Bench"), receiverAtBench)};
    if (desktopIdentity) {
        receiverRecords << pairedRecord(desktopAtReceiver, desktopIdentity->fingerprint,
                                        kDesktopPort, desktop.name(), receiverAtDesktop);
        QList<gp::FavoriteDevice> desktopRecords{pairedRecord(
            receiverAtDesktop, receiverIdentity->fingerprint, kReceiverPort, receiver.name(),
            desktopAtReceiver)};
        co_await desktop.writeFavorites(std::move(desktopRecords));
    }
    co_await receiver.writeFavorites(receiverRecords);
    if (!co_await receiver.start()) {
        print(QStringLiteral("transfer_bench: the receiving instance did not start"));
        co_return 1;
    }
    co_await QCoro::sleepFor(1500ms);
    const long idleKiB = bench::statusKiB(receiver.pid(), "VmRSS");

    bench::OwnSender ours(ownCertificate, ownKey);
    bench::CurlSender curl(ownCertificatePath, ownKeyPath, kCurlSourceIp, work.path());
    const gp::Device target{QStringLiteral("127.0.0.1"), kReceiverPort,
                            receiverIdentity->fingerprint, receiver.name(), QStringLiteral("Linux"),
                            gp::DeviceType::linux, std::nullopt};

    print(QStringLiteral("\nupload into the receiving route, median of the runs: the upload "
                         "request alone, then the whole session with the pre-upload (for curl "
                         "with its two process starts); ours/curl compares the upload rates"));
    print(QStringLiteral("%1  %2  %3  %4  %5")
              .arg(QStringLiteral("size"), 8)
              .arg(QStringLiteral("runs"), 4)
              .arg(QStringLiteral("ours: upload / session"), 34)
              .arg(QStringLiteral("curl: upload / session"), 34)
              .arg(QStringLiteral("ours/curl"), 9));
    QStringList memoryLines;
    bool failed = false;
    for (const qint64 sizeMiB : options.sizesMiB) {
        const QString name = QStringLiteral("transfer-%1MiB.bin").arg(sizeMiB);
        const QString source = work.filePath(name);
        if (!writeRandomFile(source, sizeMiB * kMiB)) {
            print(QStringLiteral("transfer_bench: cannot write %1").arg(source));
            co_return 1;
        }
        const bool measureMemory = sizeMiB == options.sizesMiB.last();
        QList<double> ownUpload, ownSession, curlUpload, curlSession;
        for (int run = 0; run < repetitionsFor(sizeMiB) && !failed; ++run) {
            for (int sender = 0; sender < 2; ++sender) {
                const bool own = sender == 0;
                bench::RssProbe probe(receiver.pid());
                if (measureMemory)
                    probe.start();
                const bench::UploadOutcome outcome =
                    own ? co_await ours.send(source, benchAtReceiver, target)
                        : co_await curl.send(source, benchAtReceiver, QStringLiteral("127.0.0.1"),
                                             kReceiverPort);
                if (measureMemory) {
                    probe.stop();
                    memoryLines << QStringLiteral("  %1, %2 MiB: peak VmRSS sampled every 5 ms "
                                                  "%3 KiB, kernel peak (VmHWM) %4 KiB")
                                       .arg(own ? QStringLiteral("ours") : QStringLiteral("curl"))
                                       .arg(sizeMiB)
                                       .arg(probe.sampledPeakKiB())
                                       .arg(probe.kernelPeakKiB());
                }
                // The receiver clears its session right after its answer.
                co_await QCoro::sleepFor(200ms);
                if (!outcome.ok || !takeReceivedFile(receiver.storageFolder(), name, sizeMiB * kMiB)) {
                    print(QStringLiteral("%1 upload of %2 failed: %3")
                              .arg(own ? QStringLiteral("ours") : QStringLiteral("curl"), name,
                                   outcome.ok ? QStringLiteral("the stored copy is not complete")
                                              : outcome.error));
                    failed = true;
                    break;
                }
                (own ? ownUpload : curlUpload) << outcome.uploadSeconds;
                (own ? ownSession : curlSession) << outcome.sessionSeconds;
            }
        }
        QFile::remove(source);
        if (failed)
            break;
        const double size = double(sizeMiB);
        const auto figure = [size](double upload, double session) {
            return QStringLiteral("%1 ms %2 MiB/s / %3 ms")
                .arg(upload * 1000, 8, 'f', 1)
                .arg(size / upload, 7, 'f', 1)
                .arg(session * 1000, 8, 'f', 1);
        };
        print(QStringLiteral("%1  %2  %3  %4  %5")
                  .arg(QStringLiteral("%1 MiB").arg(sizeMiB), 8)
                  .arg(ownUpload.size(), 4)
                  .arg(figure(median(ownUpload), median(ownSession)), 34)
                  .arg(figure(median(curlUpload), median(curlSession)), 34)
                  .arg(median(curlUpload) / median(ownUpload), 9, 'f', 2));
    }
    print(QStringLiteral("\nreceiver memory: idle VmRSS %1 KiB (1.5 s after its start)").arg(idleKiB));
    for (const QString& line : memoryLines)
        print(line);

    if (!options.capture) {
        print(QStringLiteral("\ncapture latency: not measured (--no-capture)"));
    } else if (!desktopIdentity) {
        print(QStringLiteral("\ncapture latency: not measured (the desktop instance did not make "
                             "its identity)"));
    } else {
        print(QString());
        print(co_await bench::measureCaptureLatency(receiver, *receiverIdentity, desktop,
                                                    *desktopIdentity, receiverAtDesktop));
    }

    const int receiverExit = co_await receiver.stop();
    if (receiverExit != 0)
        print(QStringLiteral("transfer_bench: the receiver ended with %1").arg(receiverExit));
    co_return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto options = parseOptions(app.arguments().mid(1));
    if (!options) {
        std::fprintf(stderr, "usage: transfer_bench [--sizes 1,20,200] [--no-capture]\n");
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
