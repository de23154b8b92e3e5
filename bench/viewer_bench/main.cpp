// Benchmark of opening a picture in the image viewer: the app's real root in a 1280x800 window
// on an X server of the benchmark's own, a gallery of screenshot-like PNGs, and a "click" that
// opens the viewer as a gallery tile does (its thumbnail cached, as the grid left it). Per
// picture (1080p and 8K): the time from the click to the first frame that shows a change, to
// the first frame with the picture, and the resident size before, while it shows and once the
// viewer closed. Then 50 captures arrive and each is opened and closed: the resident size after
// the captures, after the opens and 30 s later, against the start. The anchor in the same run is
// the toolkit as it comes: an asynchronous Image of the file over the window. Each variant runs
// in a child process of its own (its own memory) with the renderer the program would use.

#include "foundation/devices/favorites_provider.h"
#include "foundation/host/host_handles.h"
#include "foundation/images/image_cache.h"
#include "foundation/providers/core_providers.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_notifier.h"
#include "platform/linux/scene_graph_backend.h"
#include "screens/navigation/navigator.h"
#include "screens/root/app_root.h"
#include "screens/root/first_frame.h"
#include "screens/share/share_sheet.h"
#include "screens/viewer/image_viewer_screen.h"
#include "support/bench_x_server.h"
#include "support/fake_messenger.h"
#include "support/fake_share_sheet.h"
#include "support/memory_stores.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>

using namespace gp;

namespace {

// Both processes rely on this count: the parent writes capture-0.png to capture-49.png, and the
// child adds and opens files by the same names. The printed row labels spell out 50 as plain text,
// so they don't follow a change here.
constexpr int kCaptures = 50;
const QSize kWindow(1280, 800);

// The parent fills this folder and the child reads from it. Only the root crosses the command
// line, so both must derive the path here.
QString storeDir(const QString& root) {
    return root + "/storage";
}

// Gradients, blocks and text: compresses and decodes like screen content.
void writeScreenshot(const QString& path, QSize size, int seed) {
    // A fixed seed yields the same sequence of random numbers on each run, and different seeds
    // give different pictures.
    QRandomGenerator random(quint32(seed) + 11);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    // The modulo keeps the hue within the 0 to 359 that fromHsv accepts: seed 3 gives 111 here and
    // 231 at the other end of the gradient.
    g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 160, 90));
    p.fillRect(image.rect(), g);
    // Keeps the density of content alike at each size. 1920 wide gives 1: 40 blocks and one column
    // of 22 lines. 7680 wide gives 4: 640 blocks and four columns of 88 lines, the last at y =
    // 4236 of 4320. Narrower pictures stay at 1.
    const int scale = std::max(1, size.width() / 1920);
    for (int b = 0; b < 40 * scale * scale; ++b)
        p.fillRect(QRect(random.bounded(size.width()), random.bounded(size.height()),
                         random.bounded(400 * scale) + 40, random.bounded(200 * scale) + 20),
                   QColor::fromRgb(random.generate()));
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 28));
    for (int column = 0; column < scale; ++column)
        for (int line = 0; line < 22 * scale; ++line)
            p.drawText(40 + column * 1920, 60 + line * 48,
                       QStringLiteral("Window %1, line %2 of a screenshot").arg(seed).arg(line));
    p.end();
    image.save(path, "PNG");
}

// Takes the first word after the label, so "VmRSS:   78848 kB" gives 78848. Returns -1 if the file
// can't be opened or has no such line.
long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs the event loop of the calling thread between checks, so the condition may depend on events
// handled here. The condition is tested before the clock, so one that already holds succeeds
// whatever the timeout.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Walks the visual tree (childItems) and not the QObject tree, depth first, and gathers every item
// of that name, the starting item included.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (item->objectName() == name)
        out << item;
    for (QQuickItem* child : item->childItems())
        collect(child, name, out);
}

// One match is enough. Status 1 is Image.Ready, so an image that is still loading or has failed
// doesn't count, and isVisible() is also false when a parent is hidden.
bool readyImageShown(QQuickWindow& window, const QString& name) {
    QList<QQuickItem*> found;
    collect(window.contentItem(), name, found);
    for (QQuickItem* image : found)
        if (image->isVisible() && image->property("status").toInt() == 1)
            return true;
    return false;
}

class ThemeSource : public StateNotifier<ThemeSettings> {
public:
    using StateNotifier::StateNotifier;
};

// Both times run from the same click, and -1 means the moment never came within its timeout. The
// picture is looked for only after the first change was timed, so pictureMs belongs to a later
// frame even if both appeared together.
struct Opening {
    double firstChangeMs = -1;
    double pictureMs = -1;
    long beforeKiB = 0;
    long shownKiB = 0;
    long closedKiB = 0;
};

// The key names are what main looks up by path, so renaming one here turns its row into -1. Sizes
// change unit on the way: 78848 KiB becomes 77.0 MiB.
QJsonObject toJson(const Opening& o) {
    return {{"firstChangeMs", o.firstChangeMs},
            {"pictureMs", o.pictureMs},
            {"beforeMiB", o.beforeKiB / 1024.0},
            {"shownMiB", o.shownKiB / 1024.0},
            {"closedMiB", o.closedKiB / 1024.0}};
}

// One variant's whole run: the constructor brings up the window and the app, add() puts a file
// into the gallery, open() measures one opening and closing, and run() orders them. Both variants
// get the same app root, so they differ only in what open() shows.
class Child {
public:
    Child(QString root, bool ours) : m_root(std::move(root)), m_ours(ours) {
        m_container.override<GalleryPersistenceProvider>(m_persistence);
        m_container.override<GalleryProvider>(m_gallery);
        auto handles = std::make_shared<HostHandles>();
        handles->messenger = &m_messenger;
        m_container.override<HostHandlesProvider>(handles);
        m_container.override<FavoritesProvider>(
            std::make_shared<FavoritesNotifier>(std::make_shared<test::MemoryFavoritesStore>()));
        m_container.override<DeviceInfoProvider>(std::make_shared<DeviceInfo>());
        m_container.override<ShareSheetProvider>(std::make_shared<test::FakeShareSheet>());
        m_window.resize(kWindow);
        auto* model =
            new RootViewModel(ThemeSettingsSource{&m_theme, [this] { return m_theme.state(); }},
                              std::nullopt, nullptr);
        m_app = new AppRoot(&m_window, model, m_frame, nullptr, systemTimerFactory());
        m_app->start();
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            std::fprintf(stderr, "the window was not exposed\n");
        m_cache = m_container.readShared<ImageCacheProvider>();
        // The engine takes ownership of the provider. It shares m_cache with add(), which is how a
        // thumbnail inserted there is at hand when the viewer asks for the picture.
        m_app->engine()->addImageProvider(
            QString::fromLatin1(kGalleryImageProviderId),
            new GalleryImageProvider(m_cache, *m_gallery, storeDir(m_root)));
        // With a threaded render loop this signal comes from the render thread. The direct
        // connection counts the frame at the swap instead of when the main thread next handles
        // events, which is why m_frames is atomic.
        QObject::connect(
            &m_window, &QQuickWindow::frameSwapped, &m_window, [this] { ++m_frames; },
            Qt::DirectConnection);
        QTest::qWait(500);
    }

    QString backend() const {
        switch (m_window.rendererInterface()->graphicsApi()) {
        case QSGRendererInterface::Software:
            return QStringLiteral("software");
        case QSGRendererInterface::OpenGL:
            return QStringLiteral("OpenGL");
        default:
            return QString::number(int(m_window.rendererInterface()->graphicsApi()));
        }
    }

    // A file of the storage folder as a gallery item whose thumbnail the grid has decoded.
    GalleryItem add(const QString& fileName) {
        GalleryItem item;
        item.id = QStringLiteral("item-%1").arg(m_next++);
        item.fileName = fileName;
        item.timestamp = DateTime::now();
        test::runTask(m_gallery->dispatch(AddGalleryItemAction{item}));
        // The same 500 goes to the decoder and into the cache key; change them together, or the
        // key no longer describes the image stored under it.
        const DecodedImage thumbnail = decodeImageFile(storeDir(m_root) + "/" + fileName, 500);
        m_cache->insert(galleryImageCacheKey(item.id, item.version, 500), thumbnail.image);
        return item;
    }

    // The frame after the condition came true, in ms since `clock` started.
    double frameAfter(const QElapsedTimer& clock, const std::function<bool()>& condition) {
        // Either wait running out gives -1: 20 s for the condition, then 5 s for a frame.
        if (!waitUntil(condition, 20000))
            return -1;
        // The count is read once the condition holds: if it is 12, only swap 13 or later ends the
        // wait. The update() is needed because an idle window draws no new frame by itself.
        const int seen = m_frames.load();
        m_window.update();
        if (!waitUntil([&] { return m_frames.load() > seen; }, 5000))
            return -1;
        return clock.nsecsElapsed() / 1e6;
    }

    Opening open(const GalleryItem& item) {
        Opening o;
        // Lets work left over from add() or the previous opening settle before the size is read
        // and the clock starts.
        QTest::qWait(300);
        o.beforeKiB = residentKiB();
        QElapsedTimer clock;
        clock.start();
        QQuickItem* plain = nullptr;
        if (m_ours) {
            ImageViewerArgs args;
            args.items = {item};
            // Started without waiting for it to end, so the frames can be timed while the viewer
            // is up.
            runDetached(openImageViewer(m_container, m_app->navigation(), m_app->notices(),
                                        std::move(args)),
                        QStringLiteral("open"), QStringLiteral("ViewerBench"));
            o.firstChangeMs = frameAfter(clock, [&] {
                auto* popup = m_app->findChild<QObject*>(QStringLiteral("imageViewer"));
                return popup && popup->property("visible").toBool();
            });
            o.pictureMs = frameAfter(
                clock, [&] { return readyImageShown(m_window, QStringLiteral("viewerImage")); });
        } else {
            // The clock is already running, so compiling this small component counts towards the
            // toolkit's times.
            QQmlComponent component(m_app->engine());
            // The translucent rectangle can show before the picture, since the image loads
            // asynchronously. With cache off, the toolkit's pixmap cache doesn't keep the picture
            // after the item is deleted.
            component.setData(R"(
                import QtQuick
                Rectangle {
                    property alias source: image.source
                    color: "#8A000000"
                    Image {
                        id: image
                        objectName: "plainImage"
                        anchors.fill: parent
                        anchors.margins: 48
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        cache: false
                    }
                })",
                              QUrl(QStringLiteral("qrc:/bench/PlainViewer.qml")));
            // Creation is split in two so that source, parent and size are set before
            // completeCreate() finishes the item. If creation fails, plain stays null and both
            // times end as -1.
            plain =
                qobject_cast<QQuickItem*>(component.beginCreate(m_app->engine()->rootContext()));
            if (plain) {
                plain->setProperty("source",
                                   QUrl::fromLocalFile(storeDir(m_root) + "/" + item.fileName));
                // Sets the visual parent only, which doesn't own the item; hence the delete below.
                plain->setParentItem(m_window.contentItem());
                plain->setSize(m_window.size());
                component.completeCreate();
            }
            o.firstChangeMs = frameAfter(clock, [&] { return plain && plain->isVisible(); });
            o.pictureMs = frameAfter(
                clock, [&] { return readyImageShown(m_window, QStringLiteral("plainImage")); });
        }
        QTest::qWait(300);
        o.shownKiB = residentKiB();
        if (m_ours) {
            // The route is popped first, then the viewer object must vanish, so that the closed
            // size doesn't include it. After 5 s the run goes on regardless.
            m_app->navigation()->popRoute();
            waitUntil([&] { return !m_app->findChild<QObject*>(QStringLiteral("imageViewer")); },
                      5000);
        } else {
            delete plain;
        }
        QTest::qWait(1500);
        o.closedKiB = residentKiB();
        return o;
    }

    // The order matters, as all steps share one process: each size includes what earlier openings
    // left behind. The start size is read before any picture is added.
    QJsonObject run() {
        QJsonObject out;
        out["backend"] = backend();
        out["startMiB"] = residentKiB() / 1024.0;
        // The first opening also builds the viewer's views once.
        out["cold"] = toJson(open(add(QStringLiteral("warm-up.png"))));
        out["1080p"] = toJson(open(add(QStringLiteral("shot-1080p.png"))));
        out["8K"] = toJson(open(add(QStringLiteral("shot-8k.png"))));
        if (!m_ours)
            return out;
        // All captures are added before one is opened, so the first figure shows the cost of their
        // arrival alone.
        QList<GalleryItem> captures;
        for (int i = 0; i < kCaptures; ++i)
            captures << add(QStringLiteral("capture-%1.png").arg(i));
        QTest::qWait(500);
        out["afterCapturesMiB"] = residentKiB() / 1024.0;
        // The timings are dropped; only the memory left behind counts. The fixed waits in open()
        // add up to 2.1 s, so 50 rounds take at least 105 s.
        for (const GalleryItem& item : captures)
            open(item);
        out["afterOpensMiB"] = residentKiB() / 1024.0;
        QTest::qWait(30000);
        out["laterMiB"] = residentKiB() / 1024.0;
        return out;
    }

private:
    QString m_root;
    bool m_ours;
    ProviderContainer m_container;
    // Members are initialised in declaration order: m_root must stay above this one, and this one
    // above m_gallery, which is built from it.
    std::shared_ptr<test::MemoryGalleryPersistence> m_persistence =
        std::make_shared<test::MemoryGalleryPersistence>(storeDir(m_root));
    std::shared_ptr<GalleryNotifier> m_gallery = std::make_shared<GalleryNotifier>(*m_persistence);
    test::FakeMessenger m_messenger;
    ThemeSource m_theme{ThemeSettings{ThemeMode::light, std::nullopt}};
    FirstFrame m_frame;
    QQuickWindow m_window;
    AppRoot* m_app = nullptr;
    std::shared_ptr<ImageCache> m_cache;
    std::atomic<int> m_frames{0};
    int m_next = 0;
};

// Follows a dotted path through nested objects: "8K.pictureMs" reads "8K", then "pictureMs". A
// missing part gives -1, the same as a timeout, and a key can't itself contain a dot.
double number(const QJsonObject& o, const QString& path) {
    const QStringList parts = path.split('.');
    QJsonValue value = o;
    for (const QString& part : parts)
        value = value.toObject().value(part);
    return value.toDouble(-1);
}

} // namespace

int main(int argc, char** argv) {
    // Child mode: argv[1] names the variant and argv[2] the root folder, whose pictures must
    // already exist. Other arguments lead to the parent's part below.
    if (argc == 3 && (qstrcmp(argv[1], "ours") == 0 || qstrcmp(argv[1], "toolkit") == 0)) {
        // Qt reads the platform when the application object is built, so this must come first. The
        // renderer is likewise chosen before Child creates the window.
        qputenv("QT_QPA_PLATFORM", "xcb");
        QApplication app(argc, argv);
        host::chooseSceneGraphBackend();
        const bool ours = qstrcmp(argv[1], "ours") == 0;
        QJsonObject figures;
        {
            Child child(QString::fromLocal8Bit(argv[2]), ours);
            figures = child.run();
        }
        std::printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
        return 0;
    }

    // The parent opens no window, but drawing text into images still needs a QGuiApplication for
    // its fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const gp::test::BenchXServer xServer;
    if (!xServer.isReady()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // Deleted with its contents when main returns, so it must outlive both child runs.
    QTemporaryDir root;
    const QString storage = storeDir(root.path());
    QDir().mkpath(storage);
    // The names must match those in Child::run(). The seeds 1 to 3 and 10 to 59 don't overlap, so
    // no two pictures share one.
    writeScreenshot(storage + "/warm-up.png", {1920, 1080}, 1);
    writeScreenshot(storage + "/shot-1080p.png", {1920, 1080}, 2);
    writeScreenshot(storage + "/shot-8k.png", {7680, 4320}, 3);
    for (int i = 0; i < kCaptures; ++i)
        writeScreenshot(storage + QStringLiteral("/capture-%1.png").arg(i), {1920, 1080}, 10 + i);

    QJsonObject results;
    for (const QString& variant : {QStringLiteral("toolkit"), QStringLiteral("ours")})
        results[variant] = xServer.runVariant(variant, root.path(), 900000);

    // A variant without a result becomes an empty object here, and its figures then print as -1.
    const QJsonObject ours = results["ours"].toObject();
    const QJsonObject toolkit = results["toolkit"].toObject();
    std::printf("Opening a picture at 1280x800, renderer %s (cold: the first opening, which also "
                "builds the viewer's views)\n",
                qPrintable(ours["backend"].toString()));
    std::printf("%-28s %10s %10s %8s  %s\n", "figure", "toolkit", "ours", "ratio", "anchor");
    // The ratio is ours over toolkit, so 50 against 100 prints 0.50 and lower is better for ours.
    // A toolkit figure of zero or -1 prints "-" instead of a ratio.
    const auto row = [&](const char* label, const QString& key, const char* anchor) {
        const double t = number(toolkit, key);
        const double o = number(ours, key);
        std::printf("%-28s %10.1f %10.1f %8s  %s\n", label, t, o,
                    t > 0 ? qPrintable(QString::number(o / t, 'f', 2)) : "-", anchor);
    };
    row("cold first change ms", "cold.firstChangeMs", "");
    row("cold picture ms", "cold.pictureMs", "");
    row("1080p first change ms", "1080p.firstChangeMs", "goal 100; was 146");
    row("1080p picture ms", "1080p.pictureMs", "");
    row("8K first change ms", "8K.firstChangeMs",
        "goal 100; was 1000-1060, a common viewer 230-270");
    row("8K picture ms", "8K.pictureMs", "was 1150, a common viewer 2500-2900");
    row("1080p before MiB", "1080p.beforeMiB", "");
    row("1080p shown MiB", "1080p.shownMiB", "");
    row("1080p closed MiB", "1080p.closedMiB", "goal: before + 20");
    row("8K before MiB", "8K.beforeMiB", "");
    row("8K shown MiB", "8K.shownMiB", "");
    row("8K closed MiB", "8K.closedMiB", "goal: before + 20; was before + 127");
    // The toolkit run returns before the captures, so these rows leave its column blank and
    // compare with ours at the start instead: 154 MiB from 77 gives 2.00.
    const double start = number(ours, "startMiB");
    std::printf("%-28s %10s %10.1f\n", "start MiB", "", start);
    std::printf("%-28s %10s %10.1f %8s  %s\n", "after 50 captures MiB", "",
                number(ours, "afterCapturesMiB"), "", "was 108 from 76.9");
    std::printf("%-28s %10s %10.1f %8.2f  %s\n", "after 50 opens MiB", "",
                number(ours, "afterOpensMiB"), number(ours, "afterOpensMiB") / start,
                "x start; goal 2.0, was 234 from 76.9 (3.0)");
    std::printf("%-28s %10s %10.1f %8.2f  %s\n", "30 s later MiB", "", number(ours, "laterMiB"),
                number(ours, "laterMiB") / start, "x start; was 211-234");
    return 0;
}
