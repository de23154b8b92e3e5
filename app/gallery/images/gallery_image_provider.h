#pragma once
// The gallery's pictures for the views: "image://gallery/<id>/<version>" decodes the file of
// the item with that id off the UI thread, at the width the view asks for (its sourceSize), and
// keeps the result in the app's one image cache. A URL never carries a path: the file is found
// through the item, so a view can show nothing outside the storage folder.

#include "foundation/images/image_cache.h"
#include "gallery/store/gallery_item.h"

#include <QHash>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

class QQmlEngine;

namespace gp {

class GalleryNotifier;

// The provider's name in "image://<name>/...".
inline constexpr const char* kGalleryImageProviderId = "gallery";

// The URL of an item's picture, keyed by its id and version: a crop raises the version, so the
// new picture is decoded afresh while the old one stays cached under the old URL.
QUrl galleryImageUrl(const GalleryItem& item);
QUrl galleryImageUrl(const QString& id, int version);

// The cache key of a picture of an item at a width (0: the file's own size).
QString galleryImageCacheKey(const QString& id, int version, int width);
// Whether the item's picture at that width is opaque, none while it is not in the cache: a view
// shows a cached picture at once, and needs nothing behind an opaque one.
std::optional<bool> galleryPictureOpaque(ImageCache& cache, const GalleryItem& item, int width);

// One decode: the picture, or the reason there is none.
struct DecodedImage {
    QImage image;
    QString error;
};

// Reads the file's header first and refuses an image whose pixels would exceed the toolkit's
// allocation limit (a small file may claim a huge size); then decodes it, scaled down to
// `width` when it is wider (0 keeps its size), with its orientation applied.
DecodedImage decodeImageFile(const QString& path, int width);
// The same, scaled down to fit inside `box` with its proportions kept (an empty box, or a
// picture that fits, keeps its size).
DecodedImage decodeImageFitting(const QString& path, QSize box);
// The size a picture of `size` takes inside `box` by that rule.
QSize fittedPictureSize(QSize size, QSize box);

// The files of the gallery's items by id, as the image providers read them: a copy that the
// image reader's threads read while the UI thread replaces it.
struct GalleryFileTable {
    QMutex mutex;
    QString folder;
    QHash<QString, GalleryItem> items;

    // The item's file; nothing for an id it does not hold or a name outside the folder.
    std::optional<QString> pathOf(const QString& id);
    // The items of the gallery's list, by id, in place of those held.
    void replace(const QList<GalleryItem>& list);
};

class GalleryImageProvider : public QQuickAsyncImageProvider {
    Q_OBJECT
public:
    // Counts since creation, for tests and the benchmark.
    struct Counters {
        std::atomic<int> decoded{0};
        std::atomic<int> failed{0};
        // Requests cancelled (their view went away) before their decode began.
        std::atomic<int> dropped{0};
        std::atomic<int> cacheHits{0};
    };

    // The provider follows the notifier's list for the items' files. `threads` bounds the
    // decodes that run at once (0: half the machine's cores, one to three).
    GalleryImageProvider(std::shared_ptr<ImageCache> cache, GalleryNotifier& gallery,
                         QString storageFolder, int threads = 0);
    ~GalleryImageProvider() override;

    // Called by the toolkit's image reader thread.
    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override;

    // Decodes the pictures of items about to come into view into the cache (those cached
    // already are skipped), before the requests of the cells in view, so that they show at the
    // frame their cells come in. Each call replaces the last: what it asked for and no decode
    // has begun on is dropped. UI thread.
    void prefetch(const QList<GalleryItem>& items, int width);

    const Counters& counters() const { return *m_counters; }
    QThreadPool& pool() { return m_pool; }

    using Files = GalleryFileTable;
    struct Prefetches;

private:
    std::shared_ptr<ImageCache> m_cache;
    std::shared_ptr<Files> m_files;
    std::shared_ptr<Counters> m_counters;
    // Requests come on the image reader's thread; each gets a higher priority than the last.
    std::atomic<int> m_nextPriority{0};
    // The cancel flags of the last prefetch's decodes.
    QList<std::shared_ptr<std::atomic<bool>>> m_prefetching;
    std::shared_ptr<Prefetches> m_prefetches;
    QThreadPool m_pool;
};

// Adds the gallery's provider to the engine (which owns it), over the container's image cache,
// gallery and storage folder; answers it.
GalleryImageProvider* installGalleryImages(QQmlEngine& engine, ProviderContainer& container);

} // namespace gp
