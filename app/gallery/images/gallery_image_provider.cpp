#include "gallery/images/gallery_image_provider.h"

#include "gallery/images/decoded_image_response.h"

#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_paths.h"

#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QThread>
#include <QUrl>

namespace gp {

QString galleryImageCacheKey(const QString& id, int version, int width) {
    return id + QLatin1Char('/') + QString::number(version) + QLatin1Char('/') +
           QString::number(width);
}

std::optional<bool> galleryPictureOpaque(ImageCache& cache, const GalleryItem& item, int width) {
    const std::optional<QImage> image =
        cache.find(galleryImageCacheKey(item.id, item.version, width));
    if (!image)
        return std::nullopt;
    return !image->hasAlphaChannel();
}

QUrl galleryImageUrl(const QString& id, int version) {
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QLatin1String(kGalleryImageProviderId), id, QString::number(version)));
}

QUrl galleryImageUrl(const GalleryItem& item) {
    return galleryImageUrl(item.id, item.version);
}

std::optional<QString> GalleryFileTable::pathOf(const QString& id) {
    QMutexLocker lock(&mutex);
    const auto it = items.constFind(id);
    if (it == items.cend())
        return std::nullopt;
    try {
        return galleryItemPath(folder, *it);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

void GalleryFileTable::replace(const QList<GalleryItem>& list) {
    QHash<QString, GalleryItem> next;
    next.reserve(list.size());
    for (const GalleryItem& item : list)
        next.insert(item.id, item);
    QMutexLocker lock(&mutex);
    items.swap(next);
}

namespace {

class GalleryImageResponse : public DecodedImageResponse {
    Q_OBJECT
public:
    explicit GalleryImageResponse(std::shared_ptr<std::atomic<bool>> cancelled)
        : m_cancelled(std::move(cancelled)) {}
    void cancel() override { m_cancelled->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// A prefetch's decode, which the requests of its picture made meanwhile wait for.
class PendingDecode : public QObject {
    Q_OBJECT
public:
    // Requests waiting (a prefetch that has them is decoded even once a later one replaced it).
    int waiting = 0;
signals:
    void done(const QImage& image, const QString& error);
};

} // namespace

// The prefetches under way, by cache key; shared by the UI thread, the image reader's thread and
// the pool.
struct GalleryImageProvider::Prefetches {
    QMutex mutex;
    QHash<QString, std::shared_ptr<PendingDecode>> pending;
};

namespace {

// The decode of one request on the pool. It reaches its response only through a queued
// call on the response's thread: the image reader may delete a cancelled response at any time.
class DecodeJob : public QObject, public QRunnable {
    Q_OBJECT
public:
    std::shared_ptr<ImageCache> cache;
    std::shared_ptr<GalleryImageProvider::Files> files;
    std::shared_ptr<GalleryImageProvider::Counters> counters;
    std::shared_ptr<std::atomic<bool>> cancelled;
    QString id;
    QString key;
    int width = 0;
    // A prefetch's: its entry there, and how its waiting requests hear of the picture.
    std::shared_ptr<GalleryImageProvider::Prefetches> prefetches;
    std::shared_ptr<PendingDecode> pending;

    void run() override {
        if (dropped()) {
            ++counters->dropped;
            emit done({}, QStringLiteral("Cancelled"));
            return;
        }
        decode();
        if (pending) {
            // Out of the list first: a request coming after this finds the picture cached.
            {
                QMutexLocker lock(&prefetches->mutex);
                leaveList();
            }
            emit pending->done(m_image, m_error);
        }
        emit done(m_image, m_error);
    }

signals:
    void done(const QImage& image, const QString& error);

private:
    QImage m_image;
    QString m_error;

    // Cancelled: a request's whose view went away, a prefetch's that a later one replaced and
    // no request waits for.
    bool dropped() {
        if (!cancelled->load())
            return false;
        if (!pending)
            return true;
        QMutexLocker lock(&prefetches->mutex);
        if (pending->waiting > 0)
            return false;
        leaveList();
        return true;
    }

    // Under the list's lock; a later prefetch of the same picture may have taken the entry.
    void leaveList() {
        if (prefetches->pending.value(key) == pending)
            prefetches->pending.remove(key);
    }

    void decode() {
        if (auto cached = cache->find(key)) {
            ++counters->cacheHits;
            m_image = *cached;
            return;
        }
        const std::optional<QString> path = files->pathOf(id);
        DecodedImage decoded = path ? decodeImageFile(*path, width)
                                    : DecodedImage{{}, QStringLiteral("No gallery item ") + id};
        if (decoded.image.isNull()) {
            ++counters->failed;
            m_error = decoded.error.isEmpty() ? QStringLiteral("Unreadable image") : decoded.error;
            return;
        }
        cache->insert(key, decoded.image);
        ++counters->decoded;
        m_image = std::move(decoded.image);
    }
};

DecodeJob* newDecodeJob(std::shared_ptr<ImageCache> cache,
                        std::shared_ptr<GalleryImageProvider::Files> files,
                        std::shared_ptr<GalleryImageProvider::Counters> counters, const QString& id,
                        const QString& key, int width) {
    auto* job = new DecodeJob;
    job->cache = std::move(cache);
    job->files = std::move(files);
    job->counters = std::move(counters);
    job->cancelled = std::make_shared<std::atomic<bool>>(false);
    job->id = id;
    job->key = key;
    job->width = width;
    job->setAutoDelete(true);
    return job;
}

// How many later requests a prefetch goes before.
constexpr int kPrefetchLead = 1 << 12;

} // namespace

GalleryImageProvider::GalleryImageProvider(std::shared_ptr<ImageCache> cache,
                                           GalleryNotifier& gallery, QString storageFolder,
                                           int threads)
    : m_cache(std::move(cache)), m_files(std::make_shared<Files>()),
      m_counters(std::make_shared<Counters>()), m_prefetches(std::make_shared<Prefetches>()) {
    m_files->folder = std::move(storageFolder);
    // A few decoders: more would take the cores the render thread needs while scrolling.
    m_pool.setMaxThreadCount(threads > 0 ? threads : qBound(1, QThread::idealThreadCount() / 2, 3));
    m_files->replace(gallery.state());
    connect(&gallery, &NotifierBase::stateChanged, this,
            [files = m_files, notifier = &gallery] { files->replace(notifier->state()); });
    // The views' pictures may keep the provider past its engine: no decode may outlive the
    // application, whose image readers go with it.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(
            app, &QObject::destroyed, this,
            [this] {
                m_pool.clear();
                m_pool.waitForDone();
            },
            Qt::DirectConnection);
}

GalleryImageProvider::~GalleryImageProvider() {
    m_pool.clear();
    m_pool.waitForDone();
}

void GalleryImageProvider::prefetch(const QList<GalleryItem>& items, int width) {
    for (const auto& cancelled : std::as_const(m_prefetching))
        cancelled->store(true);
    m_prefetching.clear();
    for (const GalleryItem& item : items) {
        const QString key = galleryImageCacheKey(item.id, item.version, qMax(0, width));
        if (m_cache->find(key))
            continue;
        auto* job = newDecodeJob(m_cache, m_files, m_counters, item.id, key, qMax(0, width));
        job->prefetches = m_prefetches;
        job->pending = std::make_shared<PendingDecode>();
        {
            QMutexLocker lock(&m_prefetches->mutex);
            m_prefetches->pending.insert(key, job->pending);
        }
        m_prefetching << job->cancelled;
        // A picture decoded before its cell comes in shows for all the time the cell is in
        // view, while the decodes of the cells in view cannot keep up with a fast scroll.
        m_pool.start(job, (m_nextPriority.fetch_add(1) + kPrefetchLead) & 0x7fffffff);
    }
}

QQuickImageResponse* GalleryImageProvider::requestImageResponse(const QString& id,
                                                                const QSize& requestedSize) {
    // "<item id>/<version>"; the version only keys the picture.
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString itemId = slash < 0 ? id : id.left(slash);
    const int version = slash < 0 ? 0 : id.mid(slash + 1).toInt();
    const int width = qMax(0, requestedSize.width());

    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto* response = new GalleryImageResponse(cancelled);
    const QString key = galleryImageCacheKey(itemId, version, width);
    // A cached picture is answered at once, without waiting behind the decodes in the pool
    // (cells scrolled back into view show at their first frame).
    if (auto cached = m_cache->find(key)) {
        ++m_counters->cacheHits;
        QMetaObject::invokeMethod(response, "finish", Qt::QueuedConnection, Q_ARG(QImage, *cached),
                                  Q_ARG(QString, QString()));
        return response;
    }
    // A picture being prefetched: the request waits for that decode (a decode of its own would
    // wait behind every later prefetch).
    {
        QMutexLocker lock(&m_prefetches->mutex);
        if (const auto pending = m_prefetches->pending.value(key)) {
            ++pending->waiting;
            connect(pending.get(), &PendingDecode::done, response, &GalleryImageResponse::finish,
                    Qt::QueuedConnection);
            return response;
        }
    }
    auto* job = newDecodeJob(m_cache, m_files, m_counters, itemId, key, width);
    job->cancelled = cancelled;
    connect(job, &DecodeJob::done, response, &GalleryImageResponse::finish, Qt::QueuedConnection);
    // The newest request first: while the grid scrolls, the cells that just came into view
    // wait behind none of those that have since left it (which are dropped when their turn
    // comes), so what is on screen is decoded first.
    m_pool.start(job, m_nextPriority.fetch_add(1) & 0x7fffffff);
    return response;
}

GalleryImageProvider* installGalleryImages(QQmlEngine& engine, ProviderContainer& container) {
    auto* provider = new GalleryImageProvider(
        container.readShared<ImageCacheProvider>(), container.read<GalleryProvider>(),
        container.read<GalleryPersistenceProvider>().storageFolder());
    engine.addImageProvider(QLatin1String(kGalleryImageProviderId), provider);
    return provider;
}

} // namespace gp

#include "gallery_image_provider.moc"
