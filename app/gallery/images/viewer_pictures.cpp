/*
 * Serves the viewer's pictures from a URL to a decoded image. A request enters at
 * ViewerImageProvider::requestImageResponse, which splits the URL and finds the item's file, and
 * goes on to ViewerPictures::request, which answers from the cache, joins a decode already pending
 * for the same key, or queues a new job. The job runs Shared::run on the pool, which puts the
 * picture in the cache and answers the waiters; a relay then carries the answer to the response's
 * own thread. The pending table, its waiters and the running count are shared between threads
 * under one mutex, while decoding and callbacks happen outside it.
 */
#include "gallery/images/viewer_pictures.h"

#include "gallery/images/decoded_image_response.h"

#include "foundation/app_error.h"
#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_paths.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QUrl>

#include <cmath>

namespace gp {

QUrl viewerPictureUrl(int viewer, const GalleryItem& item) {
    // One arg call with all four values replaces the markers in a single pass, so a "%" sequence
    // inside an item id is not taken for a marker.
    return QUrl(QStringLiteral("image://%1/%2/%3/%4")
                    .arg(QLatin1String(kViewerImageProviderId), QString::number(viewer), item.id,
                         QString::number(item.version)));
}

namespace {
QString pictureBoxText(QSize box) {
    return box.isEmpty() ? QStringLiteral("full")
                         : QStringLiteral("%1x%2").arg(box.width()).arg(box.height());
}

// "full", or "<width>x<height>" of a box of some size; none for anything else.
std::optional<QSize> pictureBoxOf(const QString& text) {
    if (text == QLatin1String("full"))
        return QSize();
    const QStringList sides = text.split(QLatin1Char('x'));
    bool wide = false;
    bool high = false;
    const QSize box(sides.value(0).toInt(&wide), sides.value(1).toInt(&high));
    // The size check turns away "1x2x3", whose first two numbers would parse, and isEmpty turns
    // away "0x64". A missing side reads as an empty string and fails toInt.
    if (sides.size() != 2 || !wide || !high || box.isEmpty())
        return std::nullopt;
    return box;
}
} // namespace

bool isViewerPictureUrl(const QUrl& url) {
    return url.scheme() == QLatin1String("image") &&
           url.host() == QLatin1String(kViewerImageProviderId);
}

QUrl viewerPictureUrl(const QUrl& picture, QSize box) {
    QUrl sized = picture;
    sized.setPath(picture.path() + QLatin1Char('/') + pictureBoxText(box));
    return sized;
}

// The closing slash matters: without it the prefix of viewer 1 would also match the keys of viewer
// 12.
QString viewerPicturesPrefix(int viewer) {
    return QStringLiteral("viewer/%1/").arg(viewer);
}

QString viewerPictureKey(int viewer, const QString& itemId, int version, QSize box) {
    return viewerPicturesPrefix(viewer) + itemId + QLatin1Char('/') + QString::number(version) +
           QLatin1Char('/') + pictureBoxText(box);
}

QSize pictureBoxFor(QSizeF area, qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Written as negated comparisons so that a NaN length also yields the empty box.
    if (!(area.width() > 0) || !(area.height() > 0))
        return QSize();
    const auto step = [ratio](qreal length) {
        // The cap of 1e6 comes before the conversion, so a huge or infinite length still fits an
        // int. A length of 1000 at ratio 1.5 is 1500 pixels, and (1500 + 63) / 64 * 64 gives 1536.
        const qint64 pixels = qint64(std::ceil(std::min(length * ratio, 1e6)));
        return int((pixels + 63) / 64 * 64);
    };
    return QSize(step(area.width()), step(area.height()));
}

bool needsFullPicture(qreal scale, QSize decoded, QSize box) {
    // NaN counts as zoomed, as it does for paging.
    const bool zoomed = !(scale <= 1.001);
    if (!zoomed || decoded.isEmpty() || box.isEmpty())
        return false;
    // For a box of 1280x768, a 4000x2000 file is decoded at 1280x640 and reaches the box's width,
    // so zooming asks for the full picture; an 800x600 file reaches neither side and does not.
    return decoded.width() >= box.width() || decoded.height() >= box.height();
}

namespace {

// The flag is shared with the requester's ticket, so cancelling is one atomic store and needs no
// lock.
struct PictureWaiter {
    std::shared_ptr<std::atomic<bool>> cancelled;
    ViewerPictures::Done done;
};

// One picture's decode and everyone waiting for it.
struct PendingPicture {
    QString key;
    QString path;
    QSize box;
    QList<PictureWaiter> waiters;
    bool shown = false;
    bool started = false;
    // Used to take the job back out of the pool's queue. The pool deletes the job after its run,
    // so this is followed only while `started` is false.
    QRunnable* job = nullptr;
};

// The pool runs higher numbers first. Bit 24 lifts a shown page above neighbours whatever their
// age: shown request 5 gets 0x1000005, neighbour request 9 gets 9. The mask keeps the counter out
// of that bit when it grows past 24 bits.
int pictureShownPriority(int n) {
    return 0x1000000 | (n & 0xffffff);
}
int pictureNeighbourPriority(int n) {
    return n & 0xffffff;
}

} // namespace

// What the jobs work on, held apart from ViewerPictures so that a job can refer to it weakly. The
// mutex guards `pending`, `running` and the changing fields of each PendingPicture.
struct ViewerPictures::Shared {
    std::shared_ptr<ImageCache> cache;
    Decoder decoder;
    std::shared_ptr<Counters> counters;
    QMutex mutex;
    // By cache key. An entry stays from its request until its job is dropped or finished, which is
    // how a second request finds the decode to join.
    QHash<QString, std::shared_ptr<PendingPicture>> pending;
    int running = 0;

    // Under the lock: whether anybody still waits.
    static bool wanted(const PendingPicture& pending) {
        for (const PictureWaiter& waiter : pending.waiters)
            if (!waiter.cancelled->load())
                return true;
        return false;
    }

    void run(const std::shared_ptr<PendingPicture>& job) {
        {
            QMutexLocker lock(&mutex);
            job->started = true;
            // Checking and removing under one lock leaves no gap: a new request either adds its
            // waiter before the check and keeps the decode, or finds no entry and queues its own
            // job. Once removed, the waiters can be read without the lock.
            if (!wanted(*job)) {
                pending.remove(job->key);
                ++counters->dropped;
                lock.unlock();
                answer(job->waiters, {}, QStringLiteral("Cancelled"));
                return;
            }
            ++running;
            if (running > counters->peakRunning)
                counters->peakRunning = running;
        }
        DecodedImage decoded;
        // Looks again because a request may have missed the cache just before an earlier decode of
        // the same key stored its picture and left the pending table.
        if (auto cached = cache->find(job->key)) {
            ++counters->cacheHits;
            decoded.image = *cached;
        } else {
            decoded = decoder(job->path, job->box);
            if (decoded.image.isNull()) {
                ++counters->failed;
                if (decoded.error.isEmpty())
                    decoded.error = QStringLiteral("Unreadable image");
            } else {
                // Stored before the pending entry is removed, so a request arriving in between can
                // join the entry or find the picture instead of starting another decode.
                cache->insert(job->key, decoded.image);
                ++counters->decoded;
            }
        }
        QList<PictureWaiter> waiters;
        {
            QMutexLocker lock(&mutex);
            --running;
            // Removal and swap share one lock, so whoever joined during the decode is in the list
            // that gets answered, and nobody can join afterwards.
            pending.remove(job->key);
            waiters.swap(job->waiters);
        }
        answer(waiters, decoded.image, decoded.error);
    }

    // Cancelled waiters are answered too, so a callback must cope with an answer it no longer
    // needs. Call it without the mutex: a callback may make a new request, which takes it.
    static void answer(const QList<PictureWaiter>& waiters, const QImage& image,
                       const QString& error) {
        for (const PictureWaiter& waiter : waiters)
            if (waiter.done)
                waiter.done(image, error);
    }
};

namespace {

class PictureJob : public QRunnable {
public:
    PictureJob(std::weak_ptr<ViewerPictures::Shared> shared,
               std::shared_ptr<PendingPicture> pending)
        : m_shared(std::move(shared)), m_pending(std::move(pending)) {}
    void run() override {
        if (const auto shared = m_shared.lock())
            shared->run(m_pending);
    }

private:
    std::weak_ptr<ViewerPictures::Shared> m_shared;
    std::shared_ptr<PendingPicture> m_pending;
};

} // namespace

ViewerPictures::ViewerPictures(std::shared_ptr<ImageCache> cache, Decoder decoder, int threads)
    : m_shared(std::make_shared<Shared>()), m_counters(std::make_shared<Counters>()) {
    m_shared->cache = std::move(cache);
    m_shared->decoder = decoder ? std::move(decoder) : Decoder(&decodeImageFitting);
    m_shared->counters = m_counters;
    m_pool.setMaxThreadCount(qMax(1, threads));
    // No decode may outlive the application, whose image readers go with it.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(
            app, &QObject::destroyed, &m_pool,
            [pool = &m_pool] {
                // The direct connection makes the application's destruction wait here for running
                // decodes; queued ones are removed without running, so their callbacks are not
                // called. With the pool as context, the connection ends when the pool goes first.
                pool->clear();
                pool->waitForDone();
            },
            Qt::DirectConnection);
}

ViewerPictures::~ViewerPictures() {
    m_pool.clear();
    m_pool.waitForDone();
}

std::unique_ptr<PictureTicket> ViewerPictures::request(const QString& key, const QString& path,
                                                       QSize box, bool shown, Done done) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto ticket = std::make_unique<PictureTicket>(cancelled);
    // On a hit `done` runs before this method returns, so the caller does not hold its ticket yet.
    if (auto cached = m_shared->cache->find(key)) {
        ++m_counters->cacheHits;
        if (done)
            done(*cached, QString());
        return ticket;
    }
    const int n = m_next.fetch_add(1);
    // Held until the return, so a job that starts at once waits at the top of Shared::run until
    // its entry is complete.
    QMutexLocker lock(&m_shared->mutex);
    if (const auto found = m_shared->pending.value(key)) {
        found->waiters << PictureWaiter{cancelled, std::move(done)};
        ++m_counters->joined;
        // A page now waits for a neighbour's decode: it goes before the other neighbours.
        if (shown && !found->shown && !found->started && m_pool.tryTake(found->job)) {
            // tryTake succeeds only for a job still in the queue, so the same job is queued again
            // at its new priority and does not run twice.
            found->shown = true;
            m_pool.start(found->job, pictureShownPriority(n));
        }
        return ticket;
    }
    auto pending = std::make_shared<PendingPicture>();
    pending->key = key;
    pending->path = path;
    pending->box = box;
    pending->shown = shown;
    pending->waiters << PictureWaiter{cancelled, std::move(done)};
    auto* job = new PictureJob(m_shared, pending);
    job->setAutoDelete(true);
    pending->job = job;
    m_shared->pending.insert(key, pending);
    m_pool.start(job, shown ? pictureShownPriority(n) : pictureNeighbourPriority(n));
    return ticket;
}

void ViewerPictures::forgetViewer(int viewer) {
    m_shared->cache->removeWithPrefix(viewerPicturesPrefix(viewer));
}

std::shared_ptr<ViewerPictures> ViewerPicturesProvider::create(ProviderContainer& container) {
    return std::make_shared<ViewerPictures>(container.readShared<ImageCacheProvider>());
}

namespace {

// Owns the ticket of its request, so deleting the response withdraws the request just as cancel
// does. A refused request has no ticket, hence the null check.
class ViewerImageResponse : public DecodedImageResponse {
    Q_OBJECT
public:
    void cancel() override {
        if (m_ticket)
            m_ticket->cancel();
    }
    void hold(std::unique_ptr<PictureTicket> ticket) { m_ticket = std::move(ticket); }

private:
    std::unique_ptr<PictureTicket> m_ticket;
};

// Carries an answer to its response through a queued call: the image reader may delete a
// cancelled response at any time, which takes the connection with it.
class PictureRelay : public QObject {
    Q_OBJECT
signals:
    void answered(const QImage& image, const QString& error);
};

} // namespace

ViewerImageProvider::ViewerImageProvider(std::shared_ptr<ViewerPictures> pictures,
                                         GalleryNotifier& gallery, QString storageFolder)
    : m_pictures(std::move(pictures)), m_files(std::make_shared<Files>()) {
    m_files->folder = std::move(storageFolder);
    // Filled before connecting, since the signal reports only later changes.
    m_files->replace(gallery.state());
    connect(&gallery, &NotifierBase::stateChanged, this,
            [files = m_files, notifier = &gallery] { files->replace(notifier->state()); });
}

QQuickImageResponse* ViewerImageProvider::requestImageResponse(const QString& id, const QSize&) {
    // "<viewer>/<item id>/<version>/<box>"; the viewer and the version only key the picture.
    const QStringList parts = id.split(QLatin1Char('/'));
    const int viewer = parts.value(0).toInt();
    const QString itemId = parts.value(1);
    const int version = parts.value(2).toInt();
    const std::optional<QSize> sized = parts.size() == 4 ? pictureBoxOf(parts[3]) : std::nullopt;

    auto* response = new ViewerImageResponse;
    const std::optional<QString> path = sized ? m_files->pathOf(itemId) : std::nullopt;
    if (!path) {
        const QString why = sized ? QStringLiteral("No gallery item ") + itemId
                                  : QStringLiteral("No picture size in ") + id;
        // Queued, so that the response finishes only after this method has handed it to the
        // caller.
        QMetaObject::invokeMethod(response, "finish", Qt::QueuedConnection, Q_ARG(QImage, QImage()),
                                  Q_ARG(QString, why));
        return response;
    }
    const QSize box = *sized;
    auto relay = std::make_shared<PictureRelay>();
    QObject::connect(relay.get(), &PictureRelay::answered, response, &ViewerImageResponse::finish,
                     Qt::QueuedConnection);
    // For a cached picture the callback runs inside request, before hold; the queued connection
    // still delivers the answer after the return.
    response->hold(m_pictures->request(viewerPictureKey(viewer, itemId, version, box), *path, box,
                                       true, [relay](const QImage& image, const QString& error) {
                                           emit relay->answered(image, error);
                                       }));
    return response;
}

void installViewerImages(QQmlEngine& engine, ProviderContainer& container) {
    const QString name = QLatin1String(kViewerImageProviderId);
    if (engine.imageProvider(name))
        return;
    engine.addImageProvider(
        name, new ViewerImageProvider(
                  container.readShared<ViewerPicturesProvider>(), container.read<GalleryProvider>(),
                  container.read<GalleryPersistenceProvider>().storageFolder()));
}

} // namespace gp

#include "viewer_pictures.moc"
