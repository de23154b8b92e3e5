/*
 * Measures what a large gallery costs, first at the start of a whole instance and then for a
 * single added item. Two instances get homes that differ in their gallery, are started in turn on
 * one X display, and the times at which two log lines appeared are compared by their medians. The
 * instances share a port, so each is stopped before the other starts. The cost of a change is then
 * measured inside this process, by dispatching add actions to a gallery notifier whose persistence
 * writes to a preferences file.
 */
#include "gallery_start.h"

#include "instance.h"

#include "foundation/models/json_mapping.h"
#include "foundation/preferences/preference_keys.h"
#include "foundation/preferences/preferences_store.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_persistence.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <ctime>

namespace bench {

using namespace std::chrono_literals;

namespace {

constexpr int kScreenshots = 10000;
// Starts of each gallery, so a full measurement makes ten.
constexpr int kRuns = 5;
constexpr int kChanges = 5;
// The largest allowed ratio of the full gallery's median to the empty one's.
constexpr double kGoal = 1.2;
// The home's start runs after its first frame and logs this first; the scene graph's own
// "frame rendered" lines come before the root view too, for the bare window.
const QByteArray kFirstFrame = "[NetworkInfo] Network state";
const QByteArray kListening = "[Server] Server started.";

gp::GalleryItem screenshot(int i) {
    gp::GalleryItem item;
    // The index as 32 hexadecimal digits, so 255 gives thirty zeros and ff, and different indexes
    // give different ids.
    item.id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
    // Index 3661 gives Screenshot_2026-01-22_13.01.01-3661.png. The date and time parts repeat
    // over a long list; the index at the end keeps the names apart, so no file overwrites another.
    item.fileName = QStringLiteral("Screenshot_2026-01-%1_%2.%3.%4-%5.png")
                        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                        .arg(i % 24, 2, 10, QLatin1Char('0'))
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
                        .arg(i);
    item.timestamp = *gp::DateTime::parseIso(QStringLiteral("2026-01-01T10:00:00.000Z"));
    item.fingerprint = QStringLiteral("%1").arg(i * 7919, 64, 16, QLatin1Char('0'));
    item.alias = QStringLiteral("Desktop");
    return item;
}

QStringList screenshotTexts(int count) {
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts << gp::toJsonText(screenshot(i));
    return texts;
}

QByteArray smallPng() {
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The screenshots' files in the storage folder and their items in the preferences, as the app
// writes them.
QCoro::Task<bool> fillGallery(const Instance& instance, int count) {
    // Encoded once and written to every file, so the files differ in name only.
    const QByteArray png = smallPng();
    // Done for a count of 0 as well: the empty gallery gets its folder, an empty list and the same
    // welcome setting, which leaves the screenshots as the difference between the two homes.
    QDir().mkpath(instance.storageFolder());
    for (int i = 0; i < count; ++i) {
        QFile file(instance.storageFolder() + QLatin1Char('/') + screenshot(i).fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
            co_return false;
    }
    auto store = gp::PreferencesStore::open(instance.preferencesPath());
    co_await store->setStringList(QString::fromLatin1(gp::prefkeys::galleryItems),
                                  screenshotTexts(count));
    co_await store->setBool(QString::fromLatin1(gp::prefkeys::welcomeCompleted), true);
    co_return true;
}

// The middle value, or the upper of the two middle ones for an even count; -1 when there are no
// values.
double median(QList<double> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both lists grow together, one entry for each start that showed both lines, so equal indexes
// belong to the same start.
struct Starts {
    QList<double> firstFrame;
    QList<double> listening;
};

QCoro::Task<bool> startOnce(Instance& instance, Starts& starts) {
    if (!co_await instance.start())
        co_return false;
    // Gives the awaited lines a little longer to appear; a line still not seen after this makes
    // the start count as failed.
    co_await QCoro::sleepFor(300ms);
    const std::optional<double> frame = instance.seenAtMs(kFirstFrame);
    const std::optional<double> listening = instance.seenAtMs(kListening);
    // Stopped before the marks are checked, so a start that lacks one does not leave its instance
    // running on the shared port.
    co_await instance.stop();
    if (!frame || !listening)
        co_return false;
    starts.firstFrame << *frame;
    starts.listening << *listening;
    co_return true;
}

// The gallery's persistence as the app's: the "gallery_items" texts of a preferences file.
class FileGalleryPersistence final : public gp::GalleryPersistence {
public:
    FileGalleryPersistence(std::shared_ptr<gp::PreferencesStore> store, QString folder)
        : m_store(std::move(store)), m_folder(std::move(folder)) {}
    QStringList getGalleryItemTexts() const override {
        // A preferences file without the list counts as an empty gallery.
        return m_store->getStringListElements(QString::fromLatin1(gp::prefkeys::galleryItems))
            .value_or(QStringList{});
    }
    QCoro::Task<> storeGalleryItemTexts(QStringList texts) override {
        // Awaited, so this task ends only after the store's own write task has ended.
        co_await m_store->setStringListKeepingOthers(
            QString::fromLatin1(gp::prefkeys::galleryItems), std::move(texts));
    }
    QString storageFolder() const override { return m_folder; }

private:
    std::shared_ptr<gp::PreferencesStore> m_store;
    QString m_folder;
};

// The median time of one item added to a gallery of `count` items (the list written durably
// into the preferences file each time), in a folder of the bench's own.
struct ChangeCost {
    // Negative means no figure, as with the median of an empty list.
    double wallMs = -1;
    double cpuMs = -1; // of this thread: the encoding and the write's system calls, not the wait
};

// Only differences of two readings mean something, and both have to come from the same thread.
// Time spent blocked on the disk does not count, nor does work done on other threads.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QCoro::Task<ChangeCost> changeCost(QString root, int count) {
    const QString folder = root + QStringLiteral("/change-%1").arg(count);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/preferences.json");
    {
        // The block releases this handle on the store before the same path is opened again for the
        // measurement.
        auto store = gp::PreferencesStore::open(path);
        co_await store->setStringList(QString::fromLatin1(gp::prefkeys::galleryItems),
                                      screenshotTexts(count));
    }
    // Declared before the notifier that is given it, so it is destroyed after the notifier.
    FileGalleryPersistence persistence(gp::PreferencesStore::open(path), folder);
    gp::GalleryNotifier gallery(persistence);
    QList<double> times;
    QList<double> cpu;
    for (int i = 0; i < kChanges; ++i) {
        // Indexes 10001 to 10005 lie outside the 0 to 9999 used for filling, so an added item
        // never repeats an existing id. The item is built before the clock starts.
        gp::GalleryItem item = screenshot(kScreenshots + 1 + i);
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        gp::AddGalleryItemAction add{std::move(item)};
        co_await gallery.dispatch(std::move(add));
        times << double(clock.nsecsElapsed()) / 1e6;
        cpu << threadCpuMs() - cpuBefore;
    }
    co_return ChangeCost{median(times), median(cpu)};
}

} // namespace

QCoro::Task<QStringList> measureGalleryStart(QString root, int port) {
    QStringList lines{QStringLiteral(
        "gallery start: a whole instance, window shown on Xvfb, with %1 screenshots beside the "
        "same with an empty gallery; medians of %2 alternating starts, from the start to the "
        "first frame (the home's start that follows it) and to the listening server")
                          .arg(kScreenshots)
                          .arg(kRuns)};
    Instance empty(QStringLiteral("EmptyGallery"), root, port);
    Instance full(QStringLiteral("FullGallery"), root, port);
    XDisplay x;
    // g++ 12 [conditional-await]
    bool ready = co_await x.start(1280, 800);
    if (ready) {
        // Only whether an identity was made matters here; the value itself is dropped.
        const auto identity = co_await empty.makeIdentity();
        ready = identity.has_value();
    }
    if (ready) {
        const auto identity = co_await full.makeIdentity();
        ready = identity.has_value();
    }
    if (ready)
        ready = co_await fillGallery(empty, 0);
    if (ready)
        ready = co_await fillGallery(full, kScreenshots);
    if (!ready) {
        lines << QStringLiteral("  not measured: no display, or the instances did not start");
        co_return lines;
    }
    Starts emptyStarts;
    Starts fullStarts;
    // Both instances get the same display, a visible window and the same lines to watch for, all
    // before the first start, because startOnce asks for the times of both lines.
    for (Instance* instance : {&empty, &full}) {
        instance->setDisplay(x.name());
        instance->setStartHidden(false);
        instance->noteWhenSeen(kFirstFrame);
        instance->noteWhenSeen(kListening);
    }
    bool measured = true;
    // Alternating the two spreads slow changes in the machine's load over both galleries. The
    // first failed start ends the loop, and no partial table is printed.
    for (int run = 0; run < kRuns && measured; ++run) {
        measured = co_await startOnce(empty, emptyStarts);
        if (measured)
            measured = co_await startOnce(full, fullStarts);
    }
    if (!measured) {
        lines << QStringLiteral("  not measured: a start did not paint or did not listen");
        co_return lines;
    }
    // Every list holds kRuns values by now, so no median is the -1 of an empty list. Medians of
    // 550 ms and 500 ms give a ratio of 1.10.
    const double frameRatio = median(fullStarts.firstFrame) / median(emptyStarts.firstFrame);
    const double listenRatio = median(fullStarts.listening) / median(emptyStarts.listening);
    lines << QStringLiteral("| gallery | first frame ms | listening ms |")
          << QStringLiteral("|---|---|---|")
          << QStringLiteral("| empty (anchor) | %1 | %2 |")
                 .arg(median(emptyStarts.firstFrame), 0, 'f', 0)
                 .arg(median(emptyStarts.listening), 0, 'f', 0)
          << QStringLiteral("| %1 screenshots | %2 | %3 |")
                 .arg(kScreenshots)
                 .arg(median(fullStarts.firstFrame), 0, 'f', 0)
                 .arg(median(fullStarts.listening), 0, 'f', 0)
          << QStringLiteral("| ratio | %1x | %2x |").arg(frameRatio, 0, 'f', 2).arg(listenRatio, 0, 'f', 2);
    // The worse of the two ratios decides, and it is compared unrounded: 1.204 shows as 1.20x in
    // the table but does not meet the goal.
    lines << QStringLiteral("  start with %1 screenshots at most %2x an empty gallery's: %3")
                 .arg(kScreenshots)
                 .arg(kGoal)
                 .arg(std::max(frameRatio, listenRatio) <= kGoal ? QStringLiteral("met")
                                                                 : QStringLiteral("NOT met"));
    // Runs after the last instance has stopped, so neither of them competes for the disk or
    // processor. The count is part of the folder name, which keeps the two preferences files
    // apart.
    const ChangeCost emptyChange = co_await changeCost(root, 0);
    const ChangeCost fullChange = co_await changeCost(root, kScreenshots);
    lines << QStringLiteral("  one gallery change (an item added, the list written durably), "
                            "median of %1: %2 ms (%3 ms of processor time) with %4 items, %5 ms "
                            "(%6 ms) with none")
                 .arg(kChanges)
                 .arg(fullChange.wallMs, 0, 'f', 1)
                 .arg(fullChange.cpuMs, 0, 'f', 1)
                 .arg(kScreenshots)
                 .arg(emptyChange.wallMs, 0, 'f', 1)
                 .arg(emptyChange.cpuMs, 0, 'f', 1);
    co_return lines;
}

} // namespace bench
