#include "gallery/images/gallery_image_provider.h"

#include "gallery/store/gallery_notifier.h"
#include "gallery/store/gallery_paths.h"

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

std::optional<bool> galleryPictureOpaque(ImageCache& cache, const GalleryItem& item,
                                         int width) {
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

// The files of the items, by id: a copy the image reader's thread can read while the UI
// thread replaces it.
struct GalleryImageProvider::Files {
    QMutex mutex;
    QString folder;
    QHash<QString, GalleryItem> items;

    std::optional<QString> pathOf(const QString& id) {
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
};

namespace {

class GalleryImageResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    explicit GalleryImageResponse(std::shared_ptr<std::atomic<bool>> cancelled)
        : m_cancelled(std::move(cancelled)) {}

    QQuickTextureFactory* textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }
    void cancel() override { m_cancelled->store(true); }

public slots:
    // Runs on the response's own thread (queued from the decoding thread).
    void finish(const QImage& image, const QString& error) {
        m_image = image;
        m_error = error;
        emit finished();
    }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    QImage m_image;
    QString m_error;
};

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

    void run() override {
        if (cancelled->load()) {
            ++counters->dropped;
            emit done({}, QStringLiteral("Cancelled"));
            return;
        }
        if (auto cached = cache->find(key)) {
            ++counters->cacheHits;
            emit done(*cached, {});
            return;
        }
        const std::optional<QString> path = files->pathOf(id);
        DecodedImage decoded = path ? decodeImageFile(*path, width)
                                    : DecodedImage{{}, QStringLiteral("No gallery item ") + id};
        if (decoded.image.isNull()) {
            ++counters->failed;
            emit done({}, decoded.error.isEmpty() ? QStringLiteral("Unreadable image")
                                                  : decoded.error);
            return;
        }
        cache->insert(key, decoded.image);
        ++counters->decoded;
        emit done(decoded.image, {});
    }

signals:
    void done(const QImage& image, const QString& error);
};

} // namespace

GalleryImageProvider::GalleryImageProvider(std::shared_ptr<ImageCache> cache,
                                           GalleryNotifier& gallery, QString storageFolder,
                                           int threads)
    : m_cache(std::move(cache)), m_files(std::make_shared<Files>()),
      m_counters(std::make_shared<Counters>()) {
    m_files->folder = std::move(storageFolder);
    // A few decoders: more would take the cores the render thread needs while scrolling.
    m_pool.setMaxThreadCount(threads > 0 ? threads
                                         : qBound(1, QThread::idealThreadCount() / 2, 3));
    follow(gallery.state());
    connect(&gallery, &NotifierBase::stateChanged, this,
            [this, notifier = &gallery] { follow(notifier->state()); });
}

GalleryImageProvider::~GalleryImageProvider() {
    m_pool.clear();
    m_pool.waitForDone();
}

void GalleryImageProvider::follow(const QList<GalleryItem>& items) {
    QHash<QString, GalleryItem> next;
    next.reserve(items.size());
    for (const GalleryItem& item : items)
        next.insert(item.id, item);
    QMutexLocker lock(&m_files->mutex);
    m_files->items.swap(next);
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
        QMetaObject::invokeMethod(response, "finish", Qt::QueuedConnection,
                                  Q_ARG(QImage, *cached), Q_ARG(QString, QString()));
        return response;
    }
    auto* job = new DecodeJob;
    job->cache = m_cache;
    job->files = m_files;
    job->counters = m_counters;
    job->cancelled = cancelled;
    job->id = itemId;
    job->key = key;
    job->width = width;
    job->setAutoDelete(true);
    connect(job, &DecodeJob::done, response, &GalleryImageResponse::finish,
            Qt::QueuedConnection);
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
