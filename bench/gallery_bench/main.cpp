// Benchmark of the gallery page: 2,000 screenshots (copies of a few dozen 1080p PNGs and
// 2880x1800 JPEGs) in a real gallery store, shown at 1280x800 on an X server of the benchmark's
// own, against a baseline in the same run: the toolkit's GridView, as it comes, with a plain
// asynchronous Image per cell at the same decode width (the page itself shows its items in a
// TableView, which reuses its cells). After the scroll from top to bottom the grid scrolls back
// up a few screens ("back*" figures), where the pictures were shown a moment ago. Each variant
// runs in a child process of its own (its own peak memory and caches) with the renderer the
// program would use there; the parent prints both and ours as ratios of the baseline.

#include "foundation/devices/favorites_notifier.h"
#include "foundation/images/image_cache.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_notifier.h"
#include "platform/linux/scene_graph_backend.h"
#include "screens/gallery/gallery_page_view_model.h"
#include "screens/home/home_tab.h"
#include "support/bench_x_server.h"
#include "support/fake_share_sheet.h"
#include "support/memory_stores.h"
#include "support/test_env.h"
#include "support/view_harness.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QSGRendererInterface>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <time.h>

using namespace gp;

namespace {

constexpr int kItems = 2000;
constexpr int kSources = 24;
// Pixels per second of the end-to-end scroll.
constexpr double kScrollSpeed = 4000;
// Screens scrolled back up at the end, at the same speed.
constexpr int kBackScreens = 8;

QString storeDir(const QString& root) {
    return root + "/storage";
}

// A few dozen screenshot-like pictures: gradients, blocks and text, so they compress and decode
// like screen content rather than like noise or a flat colour.
void makeSources(const QString& dir) {
    QDir().mkpath(dir);
    QRandomGenerator random(7);
    for (int i = 0; i < kSources; ++i) {
        const bool png = i % 2 == 0;
        const QSize size = png ? QSize(1920, 1080) : QSize(2880, 1800);
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 120, 230));
        g.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 160, 90));
        p.fillRect(image.rect(), g);
        for (int b = 0; b < 40; ++b)
            p.fillRect(QRect(random.bounded(size.width()), random.bounded(size.height()),
                             random.bounded(400) + 40, random.bounded(200) + 20),
                       QColor::fromRgb(random.generate()));
        p.setPen(Qt::white);
        p.setFont(QFont("DejaVu Sans", 28));
        for (int line = 0; line < 30; ++line)
            p.drawText(40, 60 + line * 48,
                       QStringLiteral("Window %1, line %2 of a screenshot").arg(i).arg(line));
        p.end();
        image.save(dir + QStringLiteral("/source-%1.%2").arg(i).arg(png ? "png" : "jpg"),
                   png ? "PNG" : "JPEG", png ? -1 : 90);
    }
}

struct Figures {
    double firstPicturesMs = 0;
    QList<double> frames;
    int emptyCellFrames = 0;
    qint64 emptyCells = 0;
    // Scrolling back up a few screens at the end: pictures seen a moment ago.
    QList<double> backFrames;
    qint64 backEmptyCells = 0;
    double thumbnailsPerSecond = 0;
    // Processor time of the UI thread (which also renders, with the software renderer) per
    // frame of the scroll down: the work a frame costs, without the waits that the frame times
    // also hold, and so steadier from run to run on a shared machine.
    double uiCpuPerFrameMs = 0;
    long peakRssKiB = 0;
    QString backend;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1)))];
}

QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

// Cells of the grid inside its viewport whose picture is not there yet. Only the grid's cells
// (the content item's children) are walked each frame; a cell keeps its picture item when the
// grid reuses it, so each cell's is looked up once. The count itself then costs both variants
// next to nothing per frame, whatever their cells hold.
class EmptyCells {
public:
    EmptyCells(QQuickItem* grid, QString pictureName)
        : m_grid(grid), m_content(grid->property("contentItem").value<QQuickItem*>()),
          m_name(std::move(pictureName)) {}

    int count() {
        const double top = m_grid->property("contentY").toDouble();
        const double bottom = top + m_grid->height();
        int empty = 0;
        for (QQuickItem* cell : m_content->childItems()) {
            if (!cell->isVisible() || cell->y() + cell->height() <= top || cell->y() >= bottom)
                continue;
            // A cell made at the address of one that was deleted finds its picture afresh.
            auto it = m_pictures.find(cell);
            if (it == m_pictures.end() || it->isNull())
                it = m_pictures.insert(cell, findNamed(cell, m_name));
            if (!*it)
                continue;
            if ((*it)->property("status").toInt() != 1)
                ++empty;
            else if (m_counting)
                m_shown.insert((*it)->property("source").toString());
        }
        return empty;
    }

    // Counts the distinct pictures shown in the view from now on.
    void startCounting() {
        m_counting = true;
        m_shown.clear();
    }
    qsizetype shown() const { return m_shown.size(); }

private:
    QQuickItem* m_grid;
    QQuickItem* m_content;
    QString m_name;
    QHash<QQuickItem*, QPointer<QQuickItem>> m_pictures;
    bool m_counting = false;
    QSet<QString> m_shown;
};

// Frame times and empty cells of one scroll.
struct Scroll {
    QList<double> frames;
    int emptyCellFrames = 0;
    qint64 emptyCells = 0;
};

// Scrolls the grid from `from` to `to` at a fixed speed, one step per frame, and records the
// frame times and the empty cells of every frame.
void scroll(QQuickWindow& window, QQuickItem* grid, EmptyCells& cells, double from, double to,
            Scroll& f) {
    QElapsedTimer clock;
    QElapsedTimer frame;
    bool done = false;
    const double direction = to >= from ? 1 : -1;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, grid, [&] {
        if (done)
            return;
        if (frame.isValid())
            f.frames << frame.nsecsElapsed() / 1e6;
        frame.start();
        if (!clock.isValid())
            clock.start();
        const int empty = cells.count();
        f.emptyCells += empty;
        f.emptyCellFrames += empty > 0 ? 1 : 0;
        const double moved = clock.nsecsElapsed() / 1e9 * kScrollSpeed;
        const double y = direction > 0 ? std::min(to, from + moved) : std::max(to, from - moved);
        grid->setProperty("contentY", y);
        window.update();
        if (y == to)
            done = true;
    });
    window.update();
    if (!QTest::qWaitFor([&] { return done; }, 120000))
        std::fprintf(stderr, "the scroll did not reach its end\n");
    QObject::disconnect(connection);
}

Figures run(const QString& root, bool ours) {
    Figures f;
    test::MemoryGalleryPersistence persistence(storeDir(root));
    persistence.texts = QString::fromUtf8([&] {
                            QFile file(root + "/items.txt");
                            file.open(QIODevice::ReadOnly);
                            return file.readAll();
                        }())
                            .split('\n', Qt::SkipEmptyParts);
    GalleryNotifier gallery(persistence);
    const QList<GalleryItem> items = gallery.state();
    FavoritesNotifier favorites(std::make_shared<test::MemoryFavoritesStore>());
    HomeTabNotifier tabs;
    tabs.dispatch(SelectHomeTabAction{HomeTab::gallery});
    test::ViewHarness ui({1280, 800});
    switch (ui.window().rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software:
        f.backend = QStringLiteral("software");
        break;
    case QSGRendererInterface::OpenGL:
        f.backend = QStringLiteral("OpenGL");
        break;
    default:
        f.backend = QString::number(int(ui.window().rendererInterface()->graphicsApi()));
    }
    GalleryImageProvider* provider = nullptr;
    const auto cache = std::make_shared<ImageCache>();

    QElapsedTimer shown;
    shown.start();
    QQuickItem* grid = nullptr;
    QString pictureName;
    if (ours) {
        provider = new GalleryImageProvider(cache, gallery, storeDir(root));
        ui.engine().addImageProvider(kGalleryImageProviderId, provider);
        GalleryPageViewModel::Dependencies d;
        d.gallery = &gallery;
        d.favorites = &favorites;
        d.homeTab = &tabs;
        d.galleryTabShown = [] { return true; };
        d.shareSheet = std::make_shared<test::FakeShareSheet>();
        d.pictureOpaque = [cache](const GalleryItem& item, int width) {
            return galleryPictureOpaque(*cache, item, width);
        };
        d.prefetchPictures = [provider](const QList<GalleryItem>& wanted, int width) {
            provider->prefetch(wanted, width);
        };
        auto* model = new GalleryPageViewModel(std::move(d));
        QQuickItem* page =
            ui.load(QUrl("qrc:/qt/qml/Glanceport/App/screens/gallery/GalleryPage.qml"),
                    {{"viewModel", QVariant::fromValue<QObject*>(model)}});
        model->setParent(page);
        page->setSize(ui.window().size());
        grid = ui.item("galleryGrid");
        pictureName = "thumbnail";
    } else {
        QStringList paths;
        for (const GalleryItem& item : items)
            paths << QUrl::fromLocalFile(storeDir(root) + "/" + item.fileName).toString();
        QQuickItem* page =
            ui.loadText(R"(
            import QtQuick
            Item {
                id: root
                required property var kit
                required property var paths
                required property int decodeWidth
                required property int columns
                GridView {
                    objectName: "galleryGrid"
                    anchors.fill: parent
                    anchors.topMargin: 56
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    cellWidth: Math.floor(width / root.columns)
                    cellHeight: cellWidth
                    reuseItems: true
                    model: root.paths
                    delegate: Item {
                        required property string modelData
                        width: GridView.view.cellWidth
                        height: GridView.view.cellHeight
                        Image {
                            objectName: "picture"
                            anchors.fill: parent
                            anchors.margins: 12
                            asynchronous: true
                            sourceSize.width: root.decodeWidth
                            fillMode: Image.PreserveAspectCrop
                            source: modelData
                        }
                    }
                }
            })",
                        {{"paths", paths},
                         {"decodeWidth", int(ui.window().devicePixelRatio() * 500)},
                         {"columns", galleryGrid(1280, 1280, true, 0, false).columns}});
        page->setSize(ui.window().size());
        grid = ui.item("galleryGrid");
        pictureName = "picture";
    }
    if (!grid) {
        std::fprintf(stderr, "the page has no grid\n");
        return f;
    }
    EmptyCells cells(grid, pictureName);
    // A grid view counts its cells, a table view its rows.
    const auto laidOut = [&] {
        return grid->property(grid->property("count").isValid() ? "count" : "rows").toInt() > 0;
    };
    if (!QTest::qWaitFor([&] { return laidOut() && cells.count() == 0; }, 120000))
        std::fprintf(stderr, "the first pictures did not show\n");
    f.firstPicturesMs = shown.nsecsElapsed() / 1e6;

    QElapsedTimer scrolling;
    scrolling.start();
    cells.startCounting();
    const double end = grid->property("contentHeight").toDouble() - grid->height();
    Scroll down;
    const double cpuBefore = threadCpuMs();
    scroll(ui.window(), grid, cells, 0, end, down);
    const double seconds = scrolling.nsecsElapsed() / 1e9;
    if (!down.frames.isEmpty())
        f.uiCpuPerFrameMs = (threadCpuMs() - cpuBefore) / down.frames.size();
    f.frames = down.frames;
    f.emptyCells = down.emptyCells;
    f.emptyCellFrames = down.emptyCellFrames;
    // Thumbnails per second: the pictures that were there in a frame of the scroll, each once,
    // counted alike in both variants (a decode that ends after its cell has left the view shows
    // nothing, and the baseline's reader has no count of its own).
    f.thumbnailsPerSecond = cells.shown() / seconds;
    Scroll back;
    scroll(ui.window(), grid, cells, end, std::max(0.0, end - kBackScreens * grid->height()), back);
    f.backFrames = back.frames;
    f.backEmptyCells = back.emptyCells;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    f.peakRssKiB = usage.ru_maxrss;
    return f;
}

QJsonObject toJson(const Figures& f) {
    QJsonObject o;
    o["firstPicturesMs"] = f.firstPicturesMs;
    o["median"] = percentile(f.frames, 0.5);
    o["p95"] = percentile(f.frames, 0.95);
    o["max"] = f.frames.isEmpty() ? 0 : *std::max_element(f.frames.begin(), f.frames.end());
    o["over16"] =
        int(std::count_if(f.frames.begin(), f.frames.end(), [](double t) { return t > 16.7; }));
    o["over33"] =
        int(std::count_if(f.frames.begin(), f.frames.end(), [](double t) { return t > 33.0; }));
    o["frames"] = int(f.frames.size());
    o["emptyCellsPerFrame"] = f.frames.isEmpty() ? 0.0 : double(f.emptyCells) / f.frames.size();
    o["framesWithEmptyCells"] = f.emptyCellFrames;
    o["thumbnailsPerSecond"] = f.thumbnailsPerSecond;
    o["uiCpuPerFrameMs"] = f.uiCpuPerFrameMs;
    o["peakRssMiB"] = f.peakRssKiB / 1024.0;
    o["backMedian"] = percentile(f.backFrames, 0.5);
    o["backP95"] = percentile(f.backFrames, 0.95);
    o["backEmptyCellsPerFrame"] =
        f.backFrames.isEmpty() ? 0.0 : double(f.backEmptyCells) / f.backFrames.size();
    o["backend"] = f.backend;
    return o;
}

// The store: 2,000 copies of the sources, added as the gallery adds files.
void makeStore(const QString& root) {
    makeSources(root + "/sources");
    test::MemoryGalleryPersistence persistence(storeDir(root));
    GalleryNotifier gallery(persistence);
    QStringList paths;
    const QStringList sources = QDir(root + "/sources").entryList(QDir::Files, QDir::Name);
    for (int i = 0; i < kItems; ++i)
        paths << root + "/sources/" + sources[i % sources.size()];
    test::runTask(gallery.dispatch(AddFilesToGalleryAction{storeDir(root), paths, false}));
    QFile file(root + "/items.txt");
    file.open(QIODevice::WriteOnly);
    file.write(persistence.texts.join('\n').toUtf8());
}

} // namespace

int main(int argc, char** argv) {
    const QStringList args = [&] {
        QStringList out;
        for (int i = 1; i < argc; ++i)
            out << QString::fromLocal8Bit(argv[i]);
        return out;
    }();
    if (args.size() == 2 && (args[0] == "ours" || args[0] == "baseline")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        QApplication app(argc, argv);
        // The renderer the program picks on this X server (an Xvfb without direct rendering:
        // Qt Quick's software renderer), or the one QT_QUICK_BACKEND or QSG_RHI_BACKEND names
        // (QSG_RHI_BACKEND=opengl: OpenGL on the processor, as figures before the software
        // renderer were taken).
        host::chooseSceneGraphBackend();
        const Figures f = run(args[1], args[0] == "ours");
        std::printf("%s\n", QJsonDocument(toJson(f)).toJson(QJsonDocument::Compact).constData());
        return 0;
    }

    // The parent draws the sources offscreen; the children show the page on the X server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const gp::test::BenchXServer xServer;
    if (!xServer.isReady()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QTemporaryDir root;
    makeStore(root.path());

    QJsonObject results;
    for (const QString& variant : {QStringLiteral("baseline"), QStringLiteral("ours")})
        results[variant] = xServer.runVariant(variant, root.path(), 600000);

    const QJsonObject ours = results["ours"].toObject();
    const QJsonObject base = results["baseline"].toObject();
    std::printf("%d screenshots at 1280x800, scroll at %.0f px/s, renderer %s\n", kItems,
                kScrollSpeed, qPrintable(ours["backend"].toString()));
    std::printf("%-24s %12s %12s %8s\n", "figure", "baseline", "ours", "ratio");
    for (const char* key :
         {"firstPicturesMs", "median", "p95", "max", "over16", "over33", "frames",
          "emptyCellsPerFrame", "framesWithEmptyCells", "thumbnailsPerSecond", "uiCpuPerFrameMs",
          "peakRssMiB", "backMedian", "backP95", "backEmptyCellsPerFrame"}) {
        const double b = base[key].toDouble();
        const double o = ours[key].toDouble();
        std::printf("%-24s %12.2f %12.2f %8s\n", key, b, o,
                    b > 0 ? qPrintable(QString::number(o / b, 'f', 2)) : "-");
    }
    return 0;
}
