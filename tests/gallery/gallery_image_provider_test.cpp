// The gallery's picture provider: decodes off the UI thread at the asked width, newest request
// first, answers a cached picture without decoding, keys pictures by id and version, drops a
// request cancelled before its decode began, and fails (broken-image icon) for unreadable files
// and for a small PNG whose header claims a huge size.

#include "foundation/images/image_cache.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_notifier.h"
#include "support/memory_stores.h"
#include "support/pool_hold.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using namespace gp;
using gp::test::runTask;

namespace {

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG of one pixel whose header then claims another size (with a correct checksum).
QByteArray pngClaiming(quint32 width, quint32 height) {
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixel.save(&buffer, "PNG");
    }
    // Signature (8), IHDR length (4), "IHDR" at 12, width at 16, height at 20, CRC at 29.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

class GalleryImages : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::MemoryGalleryPersistence persistence{dir.path()};
    GalleryNotifier gallery{persistence};
    std::shared_ptr<ImageCache> cache = std::make_shared<ImageCache>();
    std::unique_ptr<GalleryImageProvider> provider =
        std::make_unique<GalleryImageProvider>(cache, gallery, dir.path(), 1);

    void add(const QString& id, const QByteArray& bytes, int version = 0) {
        QFile file(dir.path() + "/" + id + ".png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        GalleryItem item;
        item.id = id;
        item.fileName = id + ".png";
        item.version = version;
        runTask(gallery.dispatch(AddGalleryItemAction{item}));
    }
    void addImage(const QString& id, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        add(id, png);
    }

    struct Answer {
        QImage image;
        QString error;
    };
    // Requests and waits for the answer (the response is the test's to delete).
    Answer request(const QString& id, int width) {
        std::unique_ptr<QQuickImageResponse> response(
            provider->requestImageResponse(id, QSize(width, 0)));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        if (!finished.wait(10000))
            return {{}, "no answer"};
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        return {factory ? factory->image() : QImage(), response->errorString()};
    }
};

} // namespace

TEST_F(GalleryImages, DecodesAtTheAskedWidthAndAnswersTheCacheAfterwards) {
    addImage("wide", {2000, 1000});
    const Answer thumb = request("wide/0", 500);
    EXPECT_EQ(thumb.error, "");
    EXPECT_EQ(thumb.image.size(), QSize(500, 250));
    EXPECT_EQ(provider->counters().decoded, 1);

    // The same id, version and width: from the cache, no second decode.
    EXPECT_EQ(request("wide/0", 500).image.size(), QSize(500, 250));
    EXPECT_EQ(provider->counters().decoded, 1);
    EXPECT_EQ(provider->counters().cacheHits, 1);
    // No width (the viewer): the file's own size, cached apart from the thumbnail.
    EXPECT_EQ(request("wide/0", 0).image.size(), QSize(2000, 1000));
    // A narrower file than the width keeps its size.
    addImage("small", {300, 200});
    EXPECT_EQ(request("small/0", 500).image.size(), QSize(300, 200));
    EXPECT_EQ(provider->counters().decoded, 3);
    EXPECT_EQ(cache->count(), 3);
}

TEST_F(GalleryImages, ANewVersionIsDecodedAfreshWhileTheOldStaysCached) {
    addImage("shot", {800, 800});
    ASSERT_EQ(request("shot/0", 500).image.size(), QSize(500, 500));
    // A crop writes the file anew and raises the version.
    QImage cropped(400, 200, QImage::Format_RGB32);
    cropped.fill(Qt::red);
    ASSERT_TRUE(cropped.save(dir.path() + "/shot.png", "PNG"));
    GalleryItem item = gallery.state().first();
    item.version = 1;
    runTask(gallery.dispatch(AddGalleryItemAction{item}));
    EXPECT_EQ(galleryImageUrl(item), QUrl("image://gallery/shot/1"));

    const Answer fresh = request("shot/1", 500);
    EXPECT_EQ(fresh.image.size(), QSize(400, 200));
    EXPECT_EQ(fresh.image.pixel(0, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(request("shot/0", 500).image.size(), QSize(500, 500));
    EXPECT_EQ(provider->counters().decoded, 2);
}

TEST_F(GalleryImages, DecodesOnThePoolAndDropsARequestCancelledBeforeItsDecode) {
    addImage("a", {600, 400});
    // The pool's one thread is busy: the request waits there, not on this thread.
    test::PoolHold hold(provider->pool(), 1);
    std::unique_ptr<QQuickImageResponse> waiting(
        provider->requestImageResponse("a/0", QSize(500, 0)));
    QSignalSpy waitingDone(waiting.get(), &QQuickImageResponse::finished);
    std::unique_ptr<QQuickImageResponse> dropped(
        provider->requestImageResponse("a/0", QSize(300, 0)));
    QSignalSpy droppedDone(dropped.get(), &QQuickImageResponse::finished);
    EXPECT_FALSE(waitingDone.wait(200));
    // The cell of the second request left the view.
    dropped->cancel();
    hold.release();
    ASSERT_TRUE(waitingDone.wait(10000));
    ASSERT_TRUE(droppedDone.count() > 0 || droppedDone.wait(10000));
    EXPECT_EQ(waiting->errorString(), "");
    EXPECT_FALSE(dropped->errorString().isEmpty());
    EXPECT_EQ(provider->counters().decoded, 1);
    EXPECT_EQ(provider->counters().dropped, 1);
    EXPECT_FALSE(cache->find(galleryImageCacheKey("a", 0, 300)));
}

TEST_F(GalleryImages, UnreadableFilesFailWithoutAPicture) {
    add("corrupt", QByteArray("\x89PNG\r\n\x1a\nthis is not the rest of a PNG"));
    add("bomb", pngClaiming(30000, 30000));
    // The claimed size stays within the limit: only the pixels are missing.
    add("truncated", pngClaiming(64, 64));
    struct Case {
        const char* id;
        const char* why;
    };
    for (const Case c :
         {Case{"corrupt/0", "corrupt"}, Case{"bomb/0", "header of 30000x30000"},
          Case{"truncated/0", "truncated pixels"}, Case{"missing/0", "no such item"}}) {
        const Answer answer = request(c.id, 500);
        EXPECT_TRUE(answer.image.isNull()) << c.why;
        EXPECT_FALSE(answer.error.isEmpty()) << c.why;
    }
    EXPECT_EQ(decodeImageFile(dir.path() + "/bomb.png", 500).error,
              "The image's size 30000x30000 exceeds the decoding limit");
    EXPECT_EQ(provider->counters().failed, 4);
    EXPECT_EQ(provider->counters().decoded, 0);
    EXPECT_EQ(cache->count(), 0);
}

TEST_F(GalleryImages, TheNewestRequestIsDecodedFirst) {
    for (const char* id : {"first", "second", "third"})
        addImage(id, {600, 400});
    test::PoolHold hold(provider->pool(), 1);
    // Cells that came into view one after another while the pool was busy.
    std::vector<std::unique_ptr<QQuickImageResponse>> responses;
    QStringList order;
    for (const QString id : {"first", "second", "third"}) {
        responses.emplace_back(provider->requestImageResponse(id + "/0", QSize(500, 0)));
        QObject::connect(responses.back().get(), &QQuickImageResponse::finished,
                         [&order, id] { order << id; });
    }
    hold.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 10000));
    EXPECT_EQ(order, QStringList({"third", "second", "first"}));
}

TEST_F(GalleryImages, APictureWithAnAlphaChannelIsOpaqueUnlessAPixelShowsThrough) {
    struct Case {
        const char* id;
        QImage::Format format;
        QColor corner;
        bool opaque;
    };
    for (const Case c : {Case{"rgb", QImage::Format_RGB32, Qt::red, true},
                         Case{"alphaUnused", QImage::Format_ARGB32, Qt::red, true},
                         Case{"oneClearPixel", QImage::Format_ARGB32, Qt::transparent, false},
                         Case{"halfClear", QImage::Format_ARGB32, QColor(255, 0, 0, 128), false}}) {
        QImage image(800, 400, c.format);
        image.fill(Qt::darkGreen);
        // The last pixel, which a scan stopping early would miss.
        image.setPixelColor(799, 399, c.corner);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        add(c.id, png);
        const GalleryItem item = gallery.state().first();
        ASSERT_EQ(item.id, c.id);
        EXPECT_EQ(galleryPictureOpaque(*cache, item, 500), std::nullopt) << c.id;
        // At the file's own size, so the corner pixel is not blended away by the scaling.
        const Answer answer = request(QString(c.id) + "/0", 0);
        EXPECT_EQ(answer.image.hasAlphaChannel(), !c.opaque) << c.id;
        EXPECT_EQ(answer.image.pixelColor(0, 0), QColor(Qt::darkGreen)) << c.id;
        EXPECT_EQ(galleryPictureOpaque(*cache, item, 0), std::optional<bool>(c.opaque)) << c.id;
    }
}

// The rows a scroll reaches next are decoded before the cells in view; a cell that comes in
// while its prefetch waits takes that decode, and a prefetch that a later one replaced is
// dropped unless a cell waits for it.
TEST_F(GalleryImages, PrefetchesGoFirstAndARequestMeanwhileTakesTheirDecode) {
    for (const char* id : {"a", "b", "c", "x"})
        addImage(id, {600, 400});
    const auto item = [&](const QString& id) {
        for (const GalleryItem& i : gallery.state())
            if (i.id == id)
                return i;
        return GalleryItem{};
    };
    test::PoolHold hold(provider->pool(), 1);
    QStringList order;
    const auto ask = [&](const QString& id) {
        std::unique_ptr<QQuickImageResponse> response(
            provider->requestImageResponse(id + "/0", QSize(500, 0)));
        QObject::connect(response.get(), &QQuickImageResponse::finished,
                         [&order, id] { order << id; });
        return response;
    };
    // A cell in view waits; then the next row, with "a" and "b", is asked ahead.
    const auto x = ask("x");
    provider->prefetch({item("a"), item("b")}, 500);
    // The cell of "a" comes in before its decode began, and the scroll asks for the row after.
    const auto a = ask("a");
    provider->prefetch({item("c")}, 500);
    hold.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 10000));
    EXPECT_EQ(order, QStringList({"a", "x"}));
    EXPECT_EQ(a->errorString(), "");
    std::unique_ptr<QQuickTextureFactory> picture(a->textureFactory());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->image().size(), QSize(500, 333));
    EXPECT_TRUE(cache->find(galleryImageCacheKey("c", 0, 500)));
    EXPECT_FALSE(cache->find(galleryImageCacheKey("b", 0, 500)));
    provider->pool().waitForDone();
    EXPECT_EQ(provider->counters().decoded, 3);
    EXPECT_EQ(provider->counters().dropped, 1);
    // The cell of "a" had no decode of its own, not even a look-up in the cache.
    EXPECT_EQ(provider->counters().cacheHits, 0);

    // What is cached is not decoded again, and an empty prefetch drops nothing decoded.
    provider->prefetch({item("a"), item("c")}, 500);
    provider->prefetch({}, 500);
    provider->pool().waitForDone();
    EXPECT_EQ(provider->counters().decoded, 3);

    // A file that does not decode: the cell waiting for its prefetch gets the failure (the
    // broken-image icon), not a wait without end.
    add("broken", QByteArray("not an image"));
    {
        test::PoolHold again(provider->pool(), 1);
        provider->prefetch({item("broken")}, 500);
        order.clear();
        const auto broken = ask("broken");
        again.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 1; }, 10000));
        EXPECT_FALSE(broken->errorString().isEmpty());
    }
    EXPECT_EQ(provider->counters().failed, 1);
}
