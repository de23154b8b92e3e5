// The viewer's pictures: decoded at the size they are shown (the file's own only once zoomed
// past it), two at a time however many are asked for, a page before the neighbours, a request
// nobody waits for any more dropped before its decode, one decode for two requests of the same
// picture, and each viewer's pictures gone from the cache when it closes.

#include "foundation/images/image_cache.h"
#include "gallery/images/viewer_pictures.h"
#include "gallery/store/gallery_notifier.h"
#include "support/memory_stores.h"
#include "support/pool_hold.h"
#include "support/test_env.h"

#include <QImage>
#include <QMutex>
#include <QQuickTextureFactory>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace gp;

namespace {

struct Answer {
    QImage image;
    QString error;
};

// Waits for the answers that arrive on the decoding threads.
class Answers {
public:
    ViewerPictures::Done slot(const QString& name) {
        return [this, name](const QImage& image, const QString& error) {
            QMutexLocker lock(&m_mutex);
            m_answers.insert(name, Answer{image, error});
            m_order << name;
        };
    }
    bool waitFor(int count) {
        return QTest::qWaitFor([&] { return size() >= count; }, 10000);
    }
    int size() {
        QMutexLocker lock(&m_mutex);
        return int(m_order.size());
    }
    Answer at(const QString& name) {
        QMutexLocker lock(&m_mutex);
        return m_answers.value(name);
    }
    QStringList order() {
        QMutexLocker lock(&m_mutex);
        return m_order;
    }

private:
    QMutex m_mutex;
    QHash<QString, Answer> m_answers;
    QStringList m_order;
};

// A decoder that records what it was asked for and how many ran at once.
struct FakeDecoder {
    QMutex mutex;
    QStringList paths;
    QList<QSize> boxes;
    int running = 0;
    int peak = 0;
    // Each decode waits for one of these when `gated`.
    QSemaphore gate;
    bool gated = false;

    ViewerPictures::Decoder decoder() {
        return [this](const QString& path, QSize box) {
            {
                QMutexLocker lock(&mutex);
                paths << path;
                boxes << box;
                peak = std::max(peak, ++running);
            }
            if (gated)
                gate.acquire();
            else
                QThread::msleep(5);
            QImage image(box.isEmpty() ? QSize(64, 48) : box, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QMutexLocker lock(&mutex);
            --running;
            return DecodedImage{image, {}};
        };
    }
};

QString writePng(const QString& folder, const QString& name, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = folder + "/" + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

} // namespace

TEST(ViewerPictureRules, BoxesFitsAndWhenTheFullPictureIsNeeded) {
    struct BoxRow {
        QSizeF area;
        qreal ratio;
        QSize box;
    };
    for (const BoxRow& row : {
             BoxRow{{1184, 656}, 1, {1216, 704}},
             BoxRow{{1184, 656}, 2, {2368, 1344}},
             BoxRow{{1200.5, 640}, 1, {1216, 640}},
             BoxRow{{1184, 656}, 0, {1216, 704}}, // no ratio told counts as 1
             BoxRow{{0, 656}, 1, {}},
             BoxRow{{-5, -5}, 1, {}},
             BoxRow{{std::nan(""), 10}, 1, {}},
         })
        EXPECT_EQ(pictureBoxFor(row.area, row.ratio), row.box)
            << row.area.width() << "x" << row.area.height();

    struct FitRow {
        QSize size;
        QSize box;
        QSize fitted;
    };
    for (const FitRow& row : {
             FitRow{{7680, 4320}, {1216, 704}, {1216, 684}},
             FitRow{{5700, 5700}, {1216, 704}, {704, 704}},
             FitRow{{1000, 3000}, {640, 640}, {213, 640}},
             FitRow{{800, 600}, {1216, 704}, {800, 600}}, // a smaller picture keeps its size
             FitRow{{100000, 2}, {640, 640}, {640, 1}},   // never a side of no pixels
             FitRow{{1920, 1080}, {}, {1920, 1080}},      // no box: its own size
         })
        EXPECT_EQ(fittedPictureSize(row.size, row.box), row.fitted) << row.size.width();

    struct ZoomRow {
        qreal scale;
        QSize decoded;
        QSize box;
        bool full;
    };
    for (const ZoomRow& row : {
             ZoomRow{1, {1216, 684}, {1216, 704}, false},
             ZoomRow{0.5, {1216, 684}, {1216, 704}, false},
             ZoomRow{2, {1216, 684}, {1216, 704}, true},
             ZoomRow{std::nan(""), {704, 704}, {1216, 704}, true},
             ZoomRow{10, {800, 600}, {1216, 704}, false}, // at its own size already
             ZoomRow{2, {}, {1216, 704}, false},
         })
        EXPECT_EQ(needsFullPicture(row.scale, row.decoded, row.box), row.full)
            << row.scale << " " << row.decoded.width();
}

TEST(ViewerPictures, DecodeTheFileAtTheShownSizeAndTheFullOneOnlyWithoutABox) {
    QTemporaryDir dir;
    const QString wide = writePng(dir.path(), "wide.png", {2000, 1000});
    // A small file of a huge picture, as a peer may send: decoded for the window, not in full.
    const QString bomb = writePng(dir.path(), "bomb.png", {5700, 5700});
    auto cache = std::make_shared<ImageCache>();
    ViewerPictures pictures(cache);
    Answers answers;
    // A ticket kept is a requester that still waits.
    std::vector<std::unique_ptr<PictureTicket>> tickets;
    tickets.push_back(pictures.request(viewerPictureKey(1, "wide", 0, {640, 640}), wide, {640, 640},
                                       true, answers.slot("wide fitted")));
    tickets.push_back(pictures.request(viewerPictureKey(1, "wide", 0, {}), wide, {}, true,
                                       answers.slot("wide full")));
    tickets.push_back(pictures.request(viewerPictureKey(1, "bomb", 0, {1216, 704}), bomb,
                                       {1216, 704}, true, answers.slot("bomb")));
    tickets.push_back(pictures.request(viewerPictureKey(1, "none", 0, {640, 640}),
                                       dir.path() + "/none.png", {640, 640}, true,
                                       answers.slot("missing")));
    ASSERT_TRUE(answers.waitFor(4));
    EXPECT_EQ(answers.at("wide fitted").image.size(), QSize(640, 320));
    EXPECT_EQ(answers.at("wide full").image.size(), QSize(2000, 1000));
    EXPECT_EQ(answers.at("bomb").image.size(), QSize(704, 704));
    EXPECT_TRUE(answers.at("missing").image.isNull());
    EXPECT_FALSE(answers.at("missing").error.isEmpty());
    EXPECT_EQ(pictures.counters().decoded, 3);
    EXPECT_EQ(pictures.counters().failed, 1);
    // Cached under their keys: asked again, answered at once without a decode.
    EXPECT_EQ(cache->count(), 3);
    EXPECT_LE(cache->bytes(), qint64(640 * 320 + 2000 * 1000 + 704 * 704) * 4);
    Answers again;
    pictures.request(viewerPictureKey(1, "bomb", 0, {1216, 704}), bomb, {1216, 704}, true,
                     again.slot("bomb"));
    EXPECT_EQ(again.size(), 1);
    EXPECT_EQ(pictures.counters().decoded, 3);
}

TEST(ViewerPictures, ABurstOfRequestsRunsTwoDecodesAtATime) {
    FakeDecoder fake;
    ViewerPictures pictures(std::make_shared<ImageCache>(), fake.decoder());
    Answers answers;
    std::vector<std::unique_ptr<PictureTicket>> tickets;
    // A peer's sessions one after another, each opening a viewer on its picture and its
    // neighbour.
    for (int i = 0; i < 24; ++i) {
        const QString id = QStringLiteral("bomb-%1").arg(i);
        tickets.push_back(pictures.request(viewerPictureKey(i, id, 0, {1216, 704}), id, {1216, 704},
                                           true, answers.slot(id)));
        tickets.push_back(pictures.request(viewerPictureKey(i, id + "n", 0, {1216, 704}), id + "n",
                                           {1216, 704}, false, {}));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures.counters().decoded == 48; }, 10000));
    EXPECT_EQ(answers.size(), 24);
    EXPECT_LE(fake.peak, ViewerPictures::kThreads);
    EXPECT_LE(pictures.counters().peakRunning, ViewerPictures::kThreads);
    for (const QSize& box : fake.boxes)
        EXPECT_EQ(box, QSize(1216, 704)) << "never the file's own size";
}

TEST(ViewerPictures, ARequestNobodyWaitsForIsDroppedAndAPageGoesBeforeTheNeighbours) {
    FakeDecoder fake;
    // One decoder, so that the order of the decodes is the order of the queue.
    ViewerPictures pictures(std::make_shared<ImageCache>(), fake.decoder(), 1);
    Answers answers;
    const QSize box(640, 640);
    const auto key = [&](const QString& id) { return viewerPictureKey(7, id, 0, box); };
    std::vector<std::unique_ptr<PictureTicket>> kept;
    {
        test::PoolHold hold(pictures.pool(), 1);
        // A closed viewer's page and an old neighbour: their tickets go before their turn.
        auto closedPage =
            pictures.request(key("closed"), "closed", box, true, answers.slot("closed"));
        auto oldNeighbour = pictures.request(key("old"), "old", box, false, {});
        kept.push_back(pictures.request(key("left"), "left", box, false, {}));
        kept.push_back(pictures.request(key("right"), "right", box, false, {}));
        // The page on screen waits for the right neighbour's decode, which goes first now.
        kept.push_back(pictures.request(key("right"), "right", box, true, answers.slot("page")));
        kept.push_back(pictures.request(key("shown"), "shown", box, true, answers.slot("shown")));
        closedPage.reset();
        oldNeighbour->cancel();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures.counters().decoded == 3; }, 10000));
    ASSERT_TRUE(answers.waitFor(3));
    QTest::qWait(50);
    EXPECT_EQ(pictures.counters().decoded, 3);
    EXPECT_EQ(pictures.counters().dropped, 2);
    EXPECT_EQ(pictures.counters().joined, 1);
    QMutexLocker lock(&fake.mutex);
    // The pages first (the newest first), then the neighbour; one decode for "right".
    EXPECT_EQ(fake.paths, (QStringList{"shown", "right", "left"}));
    EXPECT_TRUE(answers.at("closed").image.isNull());
    EXPECT_EQ(answers.at("page").image.size(), box);
}

TEST(ViewerPictures, AClosedViewersPicturesLeaveTheCacheAndNoOtherOnes) {
    FakeDecoder fake;
    auto cache = std::make_shared<ImageCache>();
    QImage thumbnail(500, 281, QImage::Format_RGB32);
    cache->insert(galleryImageCacheKey("a", 0, 500), thumbnail);
    ViewerPictures pictures(cache, fake.decoder());
    const int first = pictures.newViewer();
    const int second = pictures.newViewer();
    EXPECT_NE(first, second);
    Answers answers;
    const auto firstTicket = pictures.request(viewerPictureKey(first, "a", 0, {640, 640}), "a",
                                              {640, 640}, true, answers.slot("first"));
    const auto secondTicket = pictures.request(viewerPictureKey(second, "a", 0, {640, 640}), "a",
                                               {640, 640}, true, answers.slot("second"));
    ASSERT_TRUE(answers.waitFor(2));
    // The second viewer decodes the file afresh: what the first showed may be older.
    EXPECT_EQ(pictures.counters().decoded, 2);
    EXPECT_EQ(cache->count(), 3);
    pictures.forgetViewer(first);
    EXPECT_EQ(cache->count(), 2);
    EXPECT_TRUE(cache->find(galleryImageCacheKey("a", 0, 500)));
    EXPECT_TRUE(cache->find(viewerPictureKey(second, "a", 0, {640, 640})));
}

TEST(ViewerPictures, TheProviderDecodesOnlyTheSizeItsUrlNames) {
    QTemporaryDir dir;
    writePng(dir.path(), "shot.png", {2000, 1000});
    test::MemoryGalleryPersistence persistence{dir.path()};
    GalleryNotifier gallery{persistence};
    GalleryItem item;
    item.id = "shot";
    item.fileName = "shot.png";
    test::runTask(gallery.dispatch(AddGalleryItemAction{item}));
    FakeDecoder fake;
    auto pictures =
        std::make_shared<ViewerPictures>(std::make_shared<ImageCache>(), fake.decoder());
    ViewerImageProvider provider(pictures, gallery, dir.path());
    const QUrl picture = viewerPictureUrl(3, item);
    EXPECT_EQ(picture, QUrl("image://viewer/3/shot/0"));
    const auto ask = [&](const QUrl& url, QSize requested) {
        // The provider's id is the URL's path after its name.
        std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(url.path().mid(1), requested));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        EXPECT_TRUE(finished.wait(10000)) << url.toString().toStdString();
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        return Answer{factory ? factory->image() : QImage(), response->errorString()};
    };
    EXPECT_EQ(ask(viewerPictureUrl(picture, {640, 640}), {}).image.size(), QSize(640, 640));
    EXPECT_EQ(ask(viewerPictureUrl(picture, {}), {}).image.size(), QSize(64, 48));
    // A URL without its box, or with one of no size, is refused whatever size the view asks.
    for (const QUrl& url :
         {picture, QUrl(picture.toString() + "/0x0"), QUrl(picture.toString() + "/wide"),
          QUrl("image://viewer/3/other/0/640x640")}) {
        const Answer answer = ask(url, {640, 640});
        EXPECT_TRUE(answer.image.isNull()) << url.toString().toStdString();
        EXPECT_FALSE(answer.error.isEmpty());
    }
    QMutexLocker lock(&fake.mutex);
    EXPECT_EQ(fake.boxes, (QList<QSize>{{640, 640}, {}}));
}
