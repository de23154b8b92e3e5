/*
 * Benchmarks uploads at several sizes and prints a report that ends with goals met or not. In each
 * run the same file goes from our sender and from curl into the receiver, then, if nginx is set
 * up, from curl into nginx; a local durable write of the same size shows the disk's limit. Each
 * stored copy is checked and deleted before the next upload. The outcomes collect in one
 * SizeFigures per size, from which tables and ratios are computed. A failed capture request,
 * upload or check of a stored copy ends everything with false.
 */
#include "transfer_runs.h"

#include "durable_writer.h"
#include "loop_gap.h"
#include "rss_probe.h"
#include "sync_trace.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

namespace bench {

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The upper bound, itself included, for both event loop gaps in the last goal.
constexpr double kFrameMs = 16;
// What the receiver takes of one peer's sessions in any ten minutes; every session of a run
// comes from this process's one identity.
constexpr qint64 kPeerFiles = 128;
constexpr qint64 kPeerMiB = 2048;
constexpr double kDurableGoal = 0.95;
// The probe and each size's curl runs connect from addresses of their own, so each has its own
// allowance of the receiver's transfer rate limit (20 a minute per address).
const QString kProbeSourceIp = QStringLiteral("127.0.0.9");

void print(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    // Stdout is block-buffered when it goes to a pipe or a file; the flush lets each row appear as
    // soon as its size is done.
    std::fflush(stdout);
}

// The receiver takes images only: a small picture's PNG up to the start of its image data, so
// that the receiver's check of the stored file, which reads no further, finds a valid size.
QByteArray pngHeader() {
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // "IDAT" is the type of the image data chunk. The cut falls right after these four letters, so
    // the chunk's length and type stay and the random bytes take the place of its data. Without
    // the marker the result is empty, which writeRandomFile treats as a failure.
    const qsizetype data = encoded.indexOf("IDAT");
    return data < 0 ? QByteArray() : encoded.left(data + 4);
}

bool writeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Random bytes, so that nothing on the way could shorten them; one block, repeated.
    QByteArray block(kMiB, Qt::Uninitialized);
    // The range is counted in 32-bit words: 1048576 bytes / 4 = 262144 words, which fill the
    // uninitialized block exactly.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                          block.size() / qsizetype(sizeof(quint32)));
    const QByteArray header = pngHeader();
    if (header.isEmpty() || file.write(header) != header.size())
        return false;
    // The header counts towards the asked size, so the file has exactly the size that takeFile
    // later compares with. A 2 MiB file is the header, one full block and a last block shortened
    // by the header's length.
    size -= header.size();
    for (qint64 left = size; left > 0; left -= block.size())
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    return file.flush();
}

// The received copy has the sent size; it is removed afterwards so the disk does not fill up.
// The receiver keeps the names of its gallery's items, so a later copy of the same name gets a
// number ("name-2.png"): the one copy of that name or a numbered form of it is taken.
bool takeFile(const QString& path, qint64 size) {
    const QFileInfo wanted(path);
    // "transfer-64MiB.png" becomes the pattern "transfer-64MiB*.png", which also finds
    // "transfer-64MiB-2.png". The size is followed by "MiB" in the name, so the pattern for 4 MiB
    // does not match the 64 MiB file.
    const QStringList found = wanted.dir().entryList(
        {wanted.completeBaseName() + QLatin1Char('*') + QLatin1Char('.') + wanted.suffix()},
        QDir::Files);
    // Two matches would mean that an earlier copy is still there, and nothing here tells which one
    // is new, so this fails just as a missing file does.
    if (found.size() != 1)
        return false;
    QFile received(wanted.dir().filePath(found.first()));
    // Only the size is compared, not the content. The copy is removed even when the size is wrong.
    const bool complete = received.exists() && received.size() == size;
    received.remove();
    return complete;
}

// What nginx leaves out and our receiver does before its answer: the file on disk.
double syncSeconds(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    // A read-only descriptor is enough: fdatasync flushes the file's dirty pages whichever process
    // wrote them.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ::fdatasync(fd);
    ::close(fd);
    return double(timer.nsecsElapsed()) / 1e9;
}

// The list is taken by value because it is sorted here; the caller's keeps its run order. For 4,
// 1, 3, 2 the middle index is 2 and the result is (2 + 3) / 2 = 2.5.
double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The fastest upload and the fastest session are tracked independently and may come from different
// runs. Zero means that no run has been added yet, so a first outcome is taken whatever its time.
struct Best {
    double upload = 0;
    double session = 0;
    QList<double> uploads; // every run's, for the median
    void add(const UploadOutcome& outcome) {
        if (upload == 0 || outcome.uploadSeconds < upload)
            upload = outcome.uploadSeconds;
        if (session == 0 || outcome.sessionSeconds < session)
            session = outcome.sessionSeconds;
        uploads << outcome.uploadSeconds;
    }
    double medianUpload() const { return median(uploads); }
};

// Everything measured for one size, with times in seconds. The ratios divide the reference's time
// by ours, so above 1 means that our side is faster: curl at 1.2 s against our sender at 1.0 s
// gives a sendRatio of 1.2. Where the reference was not measured, the receive and durable ratios
// are 0, which cannot meet a goal.
struct SizeFigures {
    qint64 sizeMiB = 0;
    Best ours, curl, nginx;
    double nginxSync = 0;        // the best nginx run's sync of its file
    QList<double> durable;       // the C writer's runs (no network), seconds
    double receiverCpu = 0;      // the receiver's main thread in the best curl run
    QList<double> receiverSyncs; // the receiver's flushes in the best curl run, seconds
    bool syncsTraced = false;
    double syncedUpload = 0; // the fastest traced curl run, which the flushes belong to
    double syncSeconds() const {
        return std::accumulate(receiverSyncs.begin(), receiverSyncs.end(), 0.0);
    }
    double sendRatio() const { return curl.upload / ours.upload; }
    double receiveRatio() const { return nginx.upload > 0 ? nginx.upload / curl.upload : 0; }
    double bestDurable() const {
        return durable.isEmpty() ? 0 : *std::min_element(durable.begin(), durable.end());
    }
    // The receiver (from curl) against the disk's own limit for the same durable pattern.
    double durableRatio() const { return durable.isEmpty() ? 0 : bestDurable() / curl.upload; }
    // Compares the middle run of each side, which one unusually fast run moves less than it moves
    // durableRatio.
    double medianDurableRatio() const {
        return durable.isEmpty() ? 0 : median(durable) / curl.medianUpload();
    }
};

// 64 MiB in 0.5 s prints as 500.0 ms and 128.0 MiB/s. A time of zero stands for "not measured" and
// prints as a dash, as in the nginx column when there is no nginx.
QString rate(qint64 sizeMiB, double seconds) {
    return seconds > 0 ? QStringLiteral("%1 ms %2 MiB/s")
                             .arg(seconds * 1000, 8, 'f', 1)
                             .arg(double(sizeMiB) / seconds, 7, 'f', 1)
                       : QStringLiteral("-");
}

// The receiver asks the sender for a screenshot, whose answer the next session then is.
QCoro::Task<bool> askForSession(const TransferSetup& setup, const QString& sender) {
    QString error;
    // Needed before each session with the receiver, ours and curl's alike. The parameters are
    // references, so the caller must await this task at once, while they still exist.
    if (co_await setup.receiver->askCapture(setup.senderPort, setup.senderFingerprint, 0, &error))
        co_return true;
    print(QStringLiteral("%1: the receiver's capture request before the session failed: %2")
              .arg(sender, error));
    co_return false;
}

QString metText(bool met) {
    return met ? QStringLiteral("met") : QStringLiteral("NOT met");
}

} // namespace

// The parameters are taken by value so that they live in the coroutine's frame across its
// suspensions. The limits are checked first, then each size is measured and its row printed, and
// the collected lines and goals follow at the end.
QCoro::Task<bool> runTransfers(TransferSetup setup, QList<qint64> sizesMiB, int runs) {
    // Two sessions per run and size, ours and curl's; the PUTs to nginx do not count. Sizes of 1,
    // 16 and 128 MiB with 5 runs make 30 sessions and 2 * 5 * 145 = 1450 MiB, which fits; with 8
    // runs they make 2320 MiB and are refused.
    const qint64 sessions = 2 * qint64(runs) * sizesMiB.size();
    const qint64 totalMiB =
        2 * qint64(runs) * std::accumulate(sizesMiB.begin(), sizesMiB.end(), qint64(0));
    // Checked before anything is sent, so the receiver's limit does not cut off a benchmark
    // halfway.
    if (sessions > kPeerFiles || totalMiB > kPeerMiB) {
        print(QStringLiteral("transfer_bench: %1 sessions of %2 MiB in all exceed what the "
                             "receiver takes of one peer in ten minutes (%3 files, %4 MiB)")
                  .arg(sessions)
                  .arg(totalMiB)
                  .arg(kPeerFiles)
                  .arg(kPeerMiB));
        co_return false;
    }
    print(QStringLiteral("\nuploads, best of %1 runs per size (the upload request alone): our "
                         "send session and curl into the receiving instance's upload route, "
                         "curl into nginx by WebDAV PUT; the receiver syncs the file to disk "
                         "before its answer, nginx does not: its sync is timed after its answer")
              .arg(runs));
    // The column widths here must stay equal to those of the rows printed for each size below.
    print(QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
              .arg(QStringLiteral("size"), 8)
              .arg(QStringLiteral("ours -> receiver"), 23)
              .arg(QStringLiteral("curl -> receiver"), 23)
              .arg(QStringLiteral("curl -> nginx"), 23)
              .arg(QStringLiteral("nginx sync"), 10)
              .arg(QStringLiteral("send ours/curl"), 14)
              .arg(QStringLiteral("receive ours/nginx (with sync)"), 30));
    QList<SizeFigures> all;
    QStringList memoryLines, cpuLines, syncLines, durableLines;
    // -1 means that a gap was not measured. The last goal asks for at least 0, so a missing
    // measurement does not pass as a short gap.
    double sendGapMs = -1, receiveGapMs = -1, probeMedianMs = 0;
    int probeCount = 0;
    for (int sizeIndex = 0; sizeIndex < sizesMiB.size(); ++sizeIndex) {
        SizeFigures figures;
        figures.sizeMiB = sizesMiB[sizeIndex];
        const qint64 bytes = figures.sizeMiB * kMiB;
        // This goes by position, not by value: the sizes must be passed in ascending order for the
        // watched run to use the biggest file.
        const bool largest = sizeIndex == sizesMiB.size() - 1;
        const QString name = QStringLiteral("transfer-%1MiB.png").arg(figures.sizeMiB);
        const QString source = setup.workDir + QLatin1Char('/') + name;
        if (!writeRandomFile(source, bytes)) {
            print(QStringLiteral("transfer_bench: cannot write %1").arg(source));
            co_return false;
        }
        setup.curl->setSourceIp(QStringLiteral("127.0.0.%1").arg(2 + sizeIndex));
        for (int run = 0; run < runs; ++run) {
            // The first run of the largest file is watched: the loops' stalls and the receiver's
            // memory. The watching costs time (a zero-interval timer spins in this process, the
            // probe's requests reach the receiver), so the runs after it are the fast ones.
            const bool watched = largest && run == 0;
            if (!co_await askForSession(setup, QStringLiteral("ours")))
                co_return false;
            // The meter and the probes are created in each run but started only in the watched
            // one.
            LoopGapMeter meter;
            RssProbe ownProbe(setup.receiver->pid());
            if (watched) {
                meter.start();
                ownProbe.start();
            }
            const UploadOutcome own = co_await setup.ours->send(source, setup.pairId, setup.target);
            if (watched) {
                // Stopped before the pause below, so that only the send itself is watched.
                meter.stop();
                ownProbe.stop();
                sendGapMs = std::max(sendGapMs, meter.longestMs());
            }
            // The receiver clears its session right after its answer.
            co_await QCoro::sleepFor(200ms);
            // takeFile runs only after a successful send. It also deletes the copy, which curl's
            // upload of the same name relies on: a leftover would make two matches and fail the
            // next check.
            if (!own.ok ||
                !takeFile(setup.receiver->storageFolder() + QLatin1Char('/') + name, bytes)) {
                print(QStringLiteral("ours: upload of %1 failed: %2")
                          .arg(name, own.ok ? QStringLiteral("the stored copy is not complete")
                                            : own.error));
                co_return false;
            }
            // Added only after the checks, so the time of a failed or incomplete upload never
            // becomes the best.
            figures.ours.add(own);

            if (!co_await askForSession(setup, QStringLiteral("curl")))
                co_return false;
            ReplyGapProbe probe(setup.certificatePem, setup.privateKeyPem);
            RssProbe curlProbe(setup.receiver->pid());
            bool probing = false;
            // If the probe does not start, the run goes on and receiveGapMs stays at -1.
            if (watched)
                probing = co_await probe.start(kProbeSourceIp, setup.target.ip, setup.target.port);
            if (watched)
                curlProbe.start();
            // Not in the watched run: setting up the machine-wide trace stalls every thread for
            // a moment, which the loop gap would count.
            SyncTrace syncTrace;
            // Stays false when perf cannot trace; the upload is then timed without its flushes. As
            // the watched run is left out, the last size needs at least two runs to be traced.
            bool tracing = false;
            if (!watched)
                tracing = co_await syncTrace.start(
                    setup.receiver->pid(), setup.workDir + QStringLiteral("/sync-trace.data"));
            // Read after the probe and the trace have started, so that CPU time the receiver spent
            // during their setup is not charged to the upload.
            const double cpuBefore = mainThreadCpuSeconds(setup.receiver->pid());
            const UploadOutcome viaCurl =
                co_await setup.curl->send(source, setup.pairId, setup.target.ip, setup.target.port);
            if (probing) {
                probe.stop();
                receiveGapMs = std::max(receiveGapMs, probe.longestMs());
                probeMedianMs = probe.medianMs();
                probeCount = probe.count();
            }
            if (watched)
                curlProbe.stop();
            const double cpu = mainThreadCpuSeconds(setup.receiver->pid()) - cpuBefore;
            // The receiver answered: its flushes for this upload are behind it.
            // g++ 12 [conditional-await]
            QList<double> syncs;
            if (tracing)
                syncs = co_await syncTrace.stop();
            // This must come before figures.curl.add(), which lowers curl.upload to this run's
            // time; after it the comparison would no longer recognise a new fastest run.
            if (figures.curl.upload == 0 || viaCurl.uploadSeconds < figures.curl.upload)
                figures.receiverCpu = cpu;
            // The traced runs have a minimum of their own, since the fastest curl run of all may
            // be one without a trace. The flushes and the upload time they are set against thus
            // come from the same run.
            if (tracing && (!figures.syncsTraced || viaCurl.uploadSeconds < figures.syncedUpload)) {
                figures.receiverSyncs = syncs;
                figures.syncsTraced = true;
                figures.syncedUpload = viaCurl.uploadSeconds;
            }
            co_await QCoro::sleepFor(200ms);
            if (!viaCurl.ok ||
                !takeFile(setup.receiver->storageFolder() + QLatin1Char('/') + name, bytes)) {
                print(QStringLiteral("curl: upload of %1 failed: %2")
                          .arg(name, viaCurl.ok ? QStringLiteral("the stored copy is not complete")
                                                : viaCurl.error));
                co_return false;
            }
            figures.curl.add(viaCurl);
            if (watched)
                memoryLines << QStringLiteral("  receiver while %1 MiB arrive from ours: peak "
                                              "VmRSS %2 KiB (sampled), VmHWM %3 KiB; from curl: "
                                              "%4 KiB, VmHWM %5 KiB")
                                   .arg(figures.sizeMiB)
                                   .arg(ownProbe.sampledPeakKiB())
                                   .arg(ownProbe.kernelPeakKiB())
                                   .arg(curlProbe.sampledPeakKiB())
                                   .arg(curlProbe.kernelPeakKiB());

            // nginx is optional. Without it its time stays 0, the table shows a dash and the
            // receive goal counts as not met.
            if (setup.nginx) {
                const QString url = setup.nginx->url(name);
                const UploadOutcome put = co_await setup.curl->put(source, url);
                const QString stored = setup.nginx->storedPath(name);
                // The sync has to come before takeFile, which deletes the stored file.
                const double sync = put.ok ? syncSeconds(stored) : 0;
                if (!put.ok || !takeFile(stored, bytes)) {
                    print(QStringLiteral("nginx: PUT of %1 failed: %2")
                              .arg(name, put.ok ? QStringLiteral("the stored copy is not complete")
                                                : put.error));
                    co_return false;
                }
                // Also ahead of add(), for the same reason as the receiver's CPU time: the sync
                // kept is that of the fastest PUT, not the shortest sync.
                if (figures.nginx.upload == 0 || put.uploadSeconds < figures.nginx.upload)
                    figures.nginxSync = sync;
                figures.nginx.add(put);
            }
            const double durable =
                durableWriteSeconds(setup.workDir + QStringLiteral("/durable-anchor.bin"), bytes);
            // Only positive times are kept; a zero would otherwise become the best run and pull
            // the durable ratio down to 0.
            if (durable > 0)
                figures.durable << durable;
        }
        QFile::remove(source);
        // Charges nginx for the sync that the receiver does before it answers. With a PUT of 0.40
        // s, a sync of 0.20 s and curl into the receiver at 0.50 s, the plain ratio is 0.80 and
        // this one 1.20.
        const double withSync =
            figures.nginx.upload > 0
                ? (figures.nginx.upload + figures.nginxSync) / figures.curl.upload
                : 0;
        print(QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                  .arg(QStringLiteral("%1 MiB").arg(figures.sizeMiB), 8)
                  .arg(rate(figures.sizeMiB, figures.ours.upload), 23)
                  .arg(rate(figures.sizeMiB, figures.curl.upload), 23)
                  .arg(rate(figures.sizeMiB, figures.nginx.upload), 23)
                  .arg(QStringLiteral("%1 ms").arg(figures.nginxSync * 1000, 0, 'f', 1), 10)
                  .arg(figures.sendRatio(), 14, 'f', 2)
                  .arg(QStringLiteral("%1 (%2)")
                           .arg(figures.receiveRatio(), 0, 'f', 2)
                           .arg(withSync, 0, 'f', 2),
                       30));
        durableLines << QStringLiteral("  %1 MiB: C writer best %2, median %3; curl -> receiver "
                                       "best %4, median %5; receiver/C writer %6 (medians %7)")
                            .arg(figures.sizeMiB)
                            .arg(rate(figures.sizeMiB, figures.bestDurable()))
                            .arg(rate(figures.sizeMiB, median(figures.durable)))
                            .arg(rate(figures.sizeMiB, figures.curl.upload))
                            .arg(rate(figures.sizeMiB, figures.curl.medianUpload()))
                            .arg(figures.durableRatio(), 0, 'f', 2)
                            .arg(figures.medianDurableRatio(), 0, 'f', 2);
        all << figures;
        if (!figures.syncsTraced) {
            syncLines << QStringLiteral("  %1 MiB: not traced (perf is missing or cannot "
                                        "attach)")
                             .arg(figures.sizeMiB);
        } else {
            const double own = figures.syncSeconds();
            // An upload of 500 ms with flushes of 120 and 30 ms leaves 350 ms; nginx at 420 ms
            // then gives a ratio of 1.20. Flushes in different threads can overlap and add up to
            // more than the upload, so a remainder of zero or less prints as 0.
            const double withoutOwn = figures.syncedUpload - own;
            QStringList each;
            for (const double seconds : figures.receiverSyncs)
                each << QString::number(seconds * 1000, 'f', 1);
            syncLines << QStringLiteral("  %1 MiB: %2 ms of %3 ms (%4 %) in %5 flushes (%6 ms); "
                                        "receive ours/nginx with them left out: %7")
                             .arg(figures.sizeMiB)
                             .arg(own * 1000, 0, 'f', 1)
                             .arg(figures.syncedUpload * 1000, 0, 'f', 1)
                             .arg(figures.syncedUpload > 0 ? 100 * own / figures.syncedUpload : 0,
                                  0, 'f', 0)
                             .arg(figures.receiverSyncs.size())
                             .arg(each.join(QStringLiteral(" + ")))
                             .arg(figures.nginx.upload > 0 && withoutOwn > 0
                                      ? figures.nginx.upload / withoutOwn
                                      : 0,
                                  0, 'f', 2);
        }
        // Both figures come from the fastest curl run, but the CPU time spans the whole session
        // while the milliseconds beside it are those of the upload request alone.
        cpuLines << QStringLiteral("  %1 MiB from curl: %2 ms of CPU on the receiver's main "
                                   "thread in %3 ms of upload")
                        .arg(figures.sizeMiB)
                        .arg(figures.receiverCpu * 1000, 0, 'f', 0)
                        .arg(figures.curl.upload * 1000, 0, 'f', 1);
    }

    print(QStringLiteral("\nthe disk's durable limit: a C writer in this process, no network, "
                         "1 MiB writes, fdatasync every 64 MiB and at the end (the pattern after "
                         "which the receiver answers), %1 runs per size:")
              .arg(runs));
    for (const QString& line : durableLines)
        print(line);
    print(QStringLiteral("\nreceiver memory:"));
    for (const QString& line : memoryLines)
        print(line);
    print(QStringLiteral("\nthe receiver's own flushes to disk (fsync and fdatasync, timed from "
                         "outside by perf record) in the fastest traced curl run, which nginx "
                         "does not make (the file's own run on its disk thread, partly beside "
                         "the reading; the rest are its other files' saves before the answer):"));
    for (const QString& line : syncLines)
        print(line);
    print(QStringLiteral("\nreceiver CPU (whole session, both requests):"));
    for (const QString& line : cpuLines)
        print(line);
    print(QStringLiteral("\nlongest gap between two turns of a GUI thread's event loop:"));
    // The gap lines name the last size, so the caller must pass at least one.
    print(QStringLiteral("  sender (this process, zero-interval timer) while %1 MiB are sent: "
                         "%2 ms")
              .arg(sizesMiB.last())
              .arg(sendGapMs, 0, 'f', 1));
    print(QStringLiteral("  receiver (longest of %1 round trips of a refused upload over one "
                         "kept-alive connection, median %2 ms) while %3 MiB arrive: %4 ms")
              .arg(probeCount)
              .arg(probeMedianMs, 0, 'f', 2)
              .arg(sizesMiB.last())
              .arg(receiveGapMs, 0, 'f', 1));

    print(QStringLiteral("\ngoals:"));
    // Each goal starts from a value that a single size can only turn to false, so one slow size is
    // enough to miss it. The receive goal starts as false without nginx, as there is nothing to
    // compare with.
    bool sendMet = true, receiveMet = bool(setup.nginx);
    QStringList sendRatios, receiveRatios;
    for (const SizeFigures& f : all) {
        sendMet = sendMet && f.sendRatio() >= 1.0;
        receiveMet = receiveMet && f.receiveRatio() >= 1.0;
        sendRatios << QStringLiteral("%1 MiB %2").arg(f.sizeMiB).arg(f.sendRatio(), 0, 'f', 2);
        receiveRatios
            << QStringLiteral("%1 MiB %2").arg(f.sizeMiB).arg(f.receiveRatio(), 0, 'f', 2);
    }
    print(QStringLiteral("  receive at least as fast as nginx (%1): %2")
              .arg(receiveRatios.join(QStringLiteral(", ")), metText(receiveMet)));
    bool durableMet = !all.isEmpty();
    QStringList durableRatios;
    for (const SizeFigures& f : all) {
        // With the writer's best at 0.48 s and curl's at 0.50 s the ratio is 0.96 and the goal is
        // met; at 0.47 s it is 0.94 and missed. A size without durable runs has ratio 0 and misses
        // it too.
        durableMet = durableMet && f.durableRatio() >= kDurableGoal;
        durableRatios
            << QStringLiteral("%1 MiB %2").arg(f.sizeMiB).arg(f.durableRatio(), 0, 'f', 2);
    }
    print(QStringLiteral("  receive at least %1x the disk's durable limit (%2): %3")
              .arg(kDurableGoal, 0, 'f', 2)
              .arg(durableRatios.join(QStringLiteral(", ")), metText(durableMet)));
    print(QStringLiteral("  send at least as fast as curl (%1): %2")
              .arg(sendRatios.join(QStringLiteral(", ")), metText(sendMet)));
    // One verdict covers both directions: each gap must have been measured and be within the
    // limit.
    print(QStringLiteral("  GUI loop gap at most %1 ms (send %2 ms, receive %3 ms): %4")
              .arg(kFrameMs)
              .arg(sendGapMs, 0, 'f', 1)
              .arg(receiveGapMs, 0, 'f', 1)
              .arg(metText(sendGapMs >= 0 && sendGapMs <= kFrameMs && receiveGapMs >= 0 &&
                           receiveGapMs <= kFrameMs)));
    // True means that all the measurements were completed. A missed goal is only printed and does
    // not change the result.
    co_return true;
}

} // namespace bench
