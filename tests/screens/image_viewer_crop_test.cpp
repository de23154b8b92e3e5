// The viewer's crop on the real gallery notifier over a store in memory, in a temporary home:
// the formats and names written, the pixels, cancel, injected failures of each file step, and
// what may happen to the item while its crop is written.

#include "foundation/images/image_cache.h"
#include "gallery/store/gallery_notifier.h"
#include "screens/viewer/image_viewer_view_model.h"
#include "support/memory_stores.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>

using namespace gp;
using gp::test::runTask;

// Runs the event loop while it polls, so work posted back to the test's thread can proceed.
// ASSERT_TRUE returns from the enclosing function, so this fits only in functions returning void.
#define WAIT_TRUE(condition)                                                                       \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << #condition

namespace {

// Serves as the items' timestamp and as the notifier's clock.
const DateTime kShot = *DateTime::parseIso("2024-05-01T09:30:00.000Z");

// A picture whose every pixel differs from its neighbours, so a shifted crop shows.
QImage gradient(int width, int height) {
    // The format has an alpha channel, so a test can make single pixels transparent afterwards.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    return image;
}

// A missing file reads as empty, so a comparison with the expected bytes fails.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The CRC-32 that PNG chunks carry, taken bit by bit from the low end: it starts with all ones and
// is inverted at the end. The subtraction gives a mask of all ones when the low bit is set and
// zero otherwise, so the constant is applied without a branch.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // Where char is signed, a byte of 0x80 or more would be extended with ones and spoil the
        // upper bits without this cast.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Holds a step on the worker until the test lets it go (or the test ends).
struct StepHold {
    QString step;
    // Set on the worker and polled on the test's thread, hence atomic.
    std::atomic<bool> reached{false};
    QSemaphore go;
    void wait(const QString& at) {
        if (at != step)
            return;
        // Raised before blocking. The other way round, the test would wait for a flag that the
        // blocked worker could never set.
        reached = true;
        go.acquire();
    }
    ~StepHold() { go.release(1000); }
};

// Each test picks a rectangle in chosen, runs the crop and compares the files, the gallery and the
// viewer. Failures and pauses enter through the step callback made in services().
class ViewerCrop : public ::testing::Test {
protected:
    test::TemporaryHome home;
    QString storage = home.path() + QStringLiteral("/storage");
    test::MemoryGalleryPersistence persistence{storage};
    GalleryNotifier gallery{persistence, [] { return kShot; }};
    std::shared_ptr<ImageCache> cache = std::make_shared<ImageCache>();
    // What the fake overlay answers, and what it was shown.
    std::optional<QRect> chosen;
    QList<QSize> shownSizes;
    QStringList shownTags;
    // Copied when services() is called, so it has to be set before viewer().
    QString failAt;
    // Shared with the step callback of each viewer, so a test can put a new hold in its place
    // while an earlier callback keeps the old one.
    std::shared_ptr<StepHold> hold = std::make_shared<StepHold>();
    QList<GalleryItem> precached;

    void add(const QString& id, const QString& fileName, const QByteArray& bytes) {
        QFile f(storage + "/" + fileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed before the item is dispatched, so its bytes are flushed by the time the gallery
        // lists it.
        f.close();
        GalleryItem item;
        item.id = id;
        item.fileName = fileName;
        item.timestamp = kShot;
        item.alias = QStringLiteral("Office Mac");
        runTask(gallery.dispatch(AddGalleryItemAction{item}));
    }

    // Encoding fails when Qt has no writer for the format, as with WEBP when its plugin is absent;
    // the message then names the format.
    static QByteArray encoded(const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format)) << format;
        return bytes;
    }

    void SetUp() override {
        QDir().mkpath(storage);
        // Added in reverse: the gallery lists the newest first, so the order is a, b, c.
        add("c", "c.jpg", encoded(gradient(120, 90), "JPEG"));
        add("b", "b.png", encoded(gradient(100, 100), "PNG"));
        add("a", "a.webp", encoded(gradient(120, 90), "WEBP"));
    }

    ImageViewerServices services() {
        ImageViewerServices s;
        s.gallery = &gallery;
        s.storageFolder = storage;
        s.imageCache = cache;
        // Only records the request. The null ticket means that no decoding is started.
        s.precache = [this](GalleryItem item, QSize) {
            precached << item;
            return std::unique_ptr<PictureTicket>();
        };
        // Stands in for the crop overlay. An empty chosen is a cancel.
        s.openCropper = [this](QImage picture, QString tag) -> QCoro::Task<std::optional<QRect>> {
            shownSizes << picture.size();
            shownTags << tag;
            const std::optional<QRect> answer = chosen;
            co_return answer;
        };
        // The callback runs on the worker, so it gets its own copies instead of reading the
        // fixture's members from another thread.
        auto held = hold;
        const QString failing = failAt;
        // Called with the name of each step. A throw here takes the place of that step's failure,
        // and otherwise the hold may park the worker.
        s.cropStep = [held, failing](const QString& step) {
            if (step == failing)
                throw AppError(QStringLiteral("Injected failure at ") + step);
            held->wait(step);
        };
        return s;
    }

    std::unique_ptr<ImageViewerViewModel> viewer(int index) {
        ImageViewerArgs args;
        args.items = gallery.state();
        args.initialIndex = index;
        auto model = std::make_unique<ImageViewerViewModel>(std::move(args), services());
        // A view of a size: the new version is decoded ahead for its pictures.
        model->setViewSize(800, 600, 1);
        return model;
    }

    // Returns a default item when the id is gone, so an empty id in the result means that the
    // gallery doesn't have it.
    GalleryItem stored(const QString& id) const {
        for (const auto& item : gallery.state())
            if (item.id == id)
                return item;
        return {};
    }

    // Every name in the storage folder, hidden ones too.
    QStringList files() const {
        // A temporary file may have a hidden name, which a plain listing would pass over.
        QStringList names = QDir(storage).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    }
};

// Both points lie inside the 40x30 crop; the rows differ in whether the viewer's alpha test looks
// at that pixel.
struct PngRow {
    const char* name;
    QPoint transparentAt;
    bool keepsAlpha;
};

class PngCrops : public ViewerCrop, public ::testing::WithParamInterface<PngRow> {};

TEST_P(PngCrops, StayPngAtVersionOneWithAlphaOnlyWhenTheTestFoundIt) {
    QImage source = gradient(100, 100);
    // Transparent black, the same whether the decoder premultiplies or not.
    source.setPixelColor(GetParam().transparentAt, QColor(0, 0, 0, 0));
    // Replaces the bytes on disk only; the gallery item remains as SetUp added it.
    ASSERT_TRUE(source.save(storage + "/b.png"));
    chosen = QRect(0, 0, 40, 30);
    auto model = viewer(1);
    runTask(model->cropImage());
    EXPECT_EQ(model->noticeHost().message(), QString());
    // The overlay has to get the whole picture, since the rectangle it returns is in that
    // picture's pixels.
    ASSERT_EQ(shownSizes, QList<QSize>{QSize(100, 100)});
    EXPECT_EQ(shownTags, QStringList{"b"});

    const GalleryItem b = stored("b");
    EXPECT_EQ(b.fileName, "b.png");
    EXPECT_EQ(b.version, 1);
    EXPECT_EQ(model->args().items[1], b) << "the viewer shows the stored item";
    const QByteArray bytes = readAll(storage + "/b.png");
    ASSERT_TRUE(bytes.startsWith("\x89PNG"));
    // Brought to the format of the source so that pixel() values compare directly. A PNG without
    // alpha reads as 255 everywhere.
    const QImage out = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), QSize(40, 30));
    const QPoint clear = GetParam().transparentAt;
    // With (12, 24) the transparency is noticed and the pixel stays clear. With (5, 5) it is
    // missed, the crop is written without alpha, and the pixel comes out opaque.
    EXPECT_EQ(out.pixelColor(clear).alpha(), GetParam().keepsAlpha ? 0 : 255);
    // The one clear pixel is left out of the loop below, because its result differs between the
    // rows.
    const QImage expected = source.copy(*chosen);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (QPoint(x, y) != clear) {
                ASSERT_EQ(out.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
            }
    EXPECT_EQ(files(), (QStringList{"a.webp", "b.png", "c.jpg"})) << "no temporary file";
    // The file keeps its name, so a cached picture from before the crop would be out of date.
    EXPECT_EQ(cache->count(), 0);
    ASSERT_EQ(precached.size(), 1);
    EXPECT_EQ(precached[0].version, 1);
    EXPECT_FALSE(model->busy());
    // The decoded crop shown during the write is dropped once the stored file can be shown.
    EXPECT_TRUE(model->args().decodedImages.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PngCrops,
                         ::testing::Values(PngRow{"foundOnTheGrid", {12, 24}, true},
                                           PngRow{"betweenTheSamples", {5, 5}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerCrop, AJpegStaysAJpegOfTheRectangle) {
    chosen = QRect(10, 20, 64, 48);
    auto model = viewer(2);
    runTask(model->cropImage());
    const GalleryItem c = stored("c");
    EXPECT_EQ(c.fileName, "c.jpg");
    EXPECT_EQ(c.version, 1);
    const QByteArray bytes = readAll(storage + "/c.jpg");
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));
    const QImage out = QImage::fromData(bytes, "JPEG");
    ASSERT_EQ(out.size(), QSize(64, 48));
    // Lossy, but the same picture: the gradient's corner colour within JPEG's error.
    const QColor corner = out.pixelColor(32, 24);
    // (32, 24) in the crop is (10 + 32, 20 + 24) = (42, 44) in the source, where red is 42 * 7 %
    // 256 = 38 and green 44 * 5 = 220. A crop four columns off would change red by 28, more than
    // the 24 allowed for two rounds of JPEG loss.
    const QColor wanted = gradient(120, 90).pixelColor(42, 44);
    EXPECT_NEAR(corner.red(), wanted.red(), 24);
    EXPECT_NEAR(corner.green(), wanted.green(), 24);
}

TEST_F(ViewerCrop, AnotherFormatBecomesAJpegUnderAFreeName) {
    // The first pass turns a.webp into a.jpg. The second sets up a.webp again beside an a.jpg that
    // belongs to no item, so the crop must find another name.
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "a.jpg taken" : "a.jpg free");
        if (taken) {
            // Start again with a.webp, and a.jpg there already.
            ASSERT_TRUE(QFile::remove(storage + "/a.jpg"));
            add("a", "a.webp", encoded(gradient(120, 90), "WEBP"));
            QFile other(storage + "/a.jpg");
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("someone else's");
        }
        // Read in each pass instead of assumed to be 0; only the step of one matters.
        const int version = stored("a").version;
        chosen = QRect(0, 0, 50, 40);
        auto model = viewer(0);
        runTask(model->cropImage());
        const QString name = taken ? "a-2.jpg" : "a.jpg";
        const GalleryItem a = stored("a");
        EXPECT_EQ(a.fileName, name);
        EXPECT_EQ(a.version, version + 1);
        // The crop has a new name, so the old file has to be removed or it would stay behind
        // without an item.
        EXPECT_FALSE(QFile::exists(storage + "/a.webp"));
        const QByteArray bytes = readAll(storage + "/" + name);
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));
        EXPECT_EQ(QImage::fromData(bytes, "JPEG").size(), QSize(50, 40));
        if (taken) {
            // The foreign file must keep its contents: the crop went to a-2.jpg instead of
            // overwriting it.
            EXPECT_EQ(readAll(storage + "/a.jpg"), "someone else's");
        }
    }
    EXPECT_EQ(files(), (QStringList{"a-2.jpg", "a.jpg", "b.png", "c.jpg"}));
}

TEST_F(ViewerCrop, CancelChangesNothing) {
    const QByteArray before = readAll(storage + "/b.png");
    const QList<GalleryItem> items = gallery.state();
    // SetUp's additions have already counted as writes, so only the difference matters.
    const int writes = persistence.writes;
    chosen.reset();
    auto model = viewer(1);
    runTask(model->cropImage());
    // Shows that the overlay did open, so nothing changed because of the cancel and not because
    // the crop failed earlier.
    EXPECT_EQ(shownSizes.size(), 1);
    EXPECT_EQ(readAll(storage + "/b.png"), before);
    EXPECT_EQ(gallery.state(), items);
    EXPECT_EQ(persistence.writes, writes);
    EXPECT_EQ(files(), (QStringList{"a.webp", "b.png", "c.jpg"}));
    EXPECT_EQ(model->noticeHost().message(), QString());
}

// Index 1 is b.png, which is rewritten under its own name, and index 0 is a.webp, whose crop would
// get a new name. Each is tried with a failing write, a failing replace and a failing store.
struct FailureRow {
    const char* name;
    int index;
    const char* step;
    // Fails the store's write instead of a step.
    bool storeFails = false;
};

class CropFailures : public ViewerCrop, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(CropFailures, LeaveTheFileAndItemAsTheyWereAndNoTemporaryFile) {
    const FailureRow& row = GetParam();
    failAt = QString::fromLatin1(row.step);
    // Set after SetUp, whose own writes had to succeed.
    persistence.failWrites = row.storeFails;
    const QStringList before = files();
    // The contents are kept along with the names, since a replaced b.png would look unchanged in a
    // listing.
    QMap<QString, QByteArray> bytes;
    for (const QString& name : before)
        bytes[name] = readAll(storage + "/" + name);
    const QList<GalleryItem> items = gallery.state();
    chosen = QRect(0, 0, 20, 20);
    auto model = viewer(row.index);
    runTask(model->cropImage());
    const QString expected = row.storeFails ? persistence.failure
                                            : QStringLiteral("Injected failure at ") + failAt;
    EXPECT_EQ(model->noticeHost().message(), expected);
    // For a.webp this also rules out an a.jpg left from the crop, and the listing includes hidden
    // temporary files.
    EXPECT_EQ(files(), before);
    for (const QString& name : before)
        EXPECT_EQ(readAll(storage + "/" + name), bytes[name]) << name.toStdString();
    EXPECT_EQ(gallery.state(), items);
    EXPECT_EQ(model->args().items, items);
    EXPECT_FALSE(model->busy());
    // The viewer must go back to the stored picture instead of going on showing a crop that was
    // never saved.
    EXPECT_TRUE(model->args().decodedImages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CropFailures,
    ::testing::Values(FailureRow{"pngWrite", 1, "write"}, FailureRow{"pngReplace", 1, "replace"},
                      FailureRow{"pngStore", 1, "", true}, FailureRow{"webpWrite", 0, "write"},
                      FailureRow{"webpReplace", 0, "replace"},
                      FailureRow{"webpStore", 0, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerCrop, WhileTheCropIsWrittenItsItemKeepsItsPlace) {
    // Named before the crop starts, so the worker is sure to stop there.
    hold->step = "encode";
    chosen = QRect(0, 0, 30, 30);
    auto model = viewer(1);
    // Kept in a variable because the crop is to stay unfinished; runTask completes it further
    // down.
    auto crop = model->cropImage();
    WAIT_TRUE(hold->reached);
    // The cropped picture shows at once, with the spinner.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->busyIndex(), 1);
    // The key is the page's index. at() throws for a missing key, so the test stops here if there
    // is no entry.
    ASSERT_EQ(model->args().decodedImages.count(1), 1u);
    EXPECT_EQ(model->args().decodedImages.at(1).size(), QSize(30, 30));
    EXPECT_TRUE(model->pages()[1].toMap().value("source").toUrl().toString().startsWith(
        "image://decoded/"));

    // Taken while the worker is parked, so any difference found below comes from the actions tried
    // in between.
    const QList<GalleryItem> items = gallery.state();
    const int writes = persistence.writes;
    // The key counts as handled even though the running crop keeps it from doing anything.
    EXPECT_TRUE(model->handleKey(Qt::Key_Delete, Qt::NoModifier));
    model->moveToTrash();
    model->deleteForGood();
    model->crop();
    // Gives an action that wrongly started a chance to reach the store before the checks.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(gallery.state(), items);
    EXPECT_EQ(persistence.writes, writes);
    EXPECT_EQ(shownSizes.size(), 1) << "no second crop";

    // One permit is enough, as only the encode step waits.
    hold->go.release();
    runTask(std::move(crop));
    EXPECT_EQ(stored("b").version, 1);
    // The neighbours are compared as well, to show that the result was written to b and not to
    // another position.
    EXPECT_EQ(stored("a"), items[0]);
    EXPECT_EQ(stored("c"), items[2]);
    // A WebP file begins with "RIFF", so a was neither converted nor overwritten.
    EXPECT_EQ(readAll(storage + "/a.webp").left(4), "RIFF");
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->pages()[1].toMap().value("source").toUrl().toString(),
              viewerPictureUrl(0, stored("b")).toString());
}

TEST_F(ViewerCrop, AnItemThatLeftTheGalleryMeanwhileIsNotAddedBack) {
    // a.webp would have become a.jpg, b.png stays b.png: both ways end the same.
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
        SCOPED_TRACE(id.toStdString());
        // A fresh hold for each pass: the old one has reached already set, so the wait below would
        // end before the new worker had stopped.
        hold = std::make_shared<StepHold>();
        hold->step = "encode";
        chosen = QRect(0, 0, 30, 30);
        // Index 0 is a in the first pass. Once a is gone, b moves to the front and is index 0 in
        // the second, as the next line checks.
        auto model = viewer(0);
        ASSERT_EQ(model->args().items[0].id, id);
        const qsizetype shown = model->args().items.size();
        auto crop = model->cropImage();
        WAIT_TRUE(hold->reached);
        // Removes the item while its crop is parked at the encode step, so the crop finishes for
        // an item that no longer exists.
        runTask(gallery.dispatch(DeleteGalleryItemsAction{
            [id](const GalleryItem& item) { return item.id == id; }}));
        hold->go.release();
        runTask(std::move(crop));
        EXPECT_EQ(stored(id).id, QString());
        // An item that has gone is no error, so the user is told nothing.
        EXPECT_EQ(model->noticeHost().message(), QString());
        // The viewer drops the page too: three items become two, then two become one.
        EXPECT_EQ(model->args().items.size(), shown - 1);
    }
    // Nothing of either crop is left: not a.jpg, not b.png, no temporary file.
    EXPECT_EQ(files(), QStringList{"c.jpg"});
    EXPECT_EQ(gallery.state().size(), 1);
}

TEST_F(ViewerCrop, AFileClaimingAHugeSizeShowsTheDecodersError) {
    // A valid PNG of one pixel, patched so that only its header claims 30000x30000. Four bytes a
    // pixel would need 3.6 billion bytes, so the decoder has to refuse by the header alone.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::blue);
    QByteArray png = encoded(pixel, "PNG");
    // The eight signature bytes, the chunk length and the chunk type fill offsets 0 to 15, so the
    // width starts at 16 and the height at 20, both big-endian.
    qToBigEndian(quint32(30000), png.data() + 16);
    qToBigEndian(quint32(30000), png.data() + 20);
    // The checksum covers the 4 type bytes and 13 data bytes from offset 12 and is stored at 12 +
    // 17 = 29. It has to be computed after both sizes are patched, or the file could be rejected
    // as damaged instead of too large.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    QFile f(storage + "/b.png");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(png);
    f.close();
    // A valid choice, so a crop would go ahead if the overlay were opened by mistake.
    chosen = QRect(0, 0, 1, 1);
    auto model = viewer(1);
    runTask(model->cropImage());
    EXPECT_TRUE(shownSizes.isEmpty()) << "no overlay";
    EXPECT_EQ(model->noticeHost().message(),
              "The image's size 30000x30000 exceeds the decoding limit");
    EXPECT_EQ(readAll(storage + "/b.png"), png);
    EXPECT_EQ(stored("b").version, 0);
}

} // namespace
