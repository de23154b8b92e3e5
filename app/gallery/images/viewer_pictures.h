#pragma once
// The image viewer's pictures: each decoded at the size it is shown (the file's own size only
// when the user zooms past that), on a small pool of the viewer's own, so that whatever opens
// viewers (a click, or a peer's sessions one after another) never has more than a couple of
// decodes running, each of them no larger than the window. A request that nobody waits for any
// more before its turn is dropped without decoding, two requests of the same picture share one
// decode, and every picture goes to the app's one image cache, whose limit bounds them all.
// "image://viewer/<viewer>/<id>/<version>/<box>" serves them to the pages. Each viewer has a
// number of its own in its URLs and keys: its pictures are decoded from the files as they are
// when it opens, and leave the cache when it closes.

#include "foundation/images/image_cache.h"
#include "foundation/providers/provider_container.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_item.h"

#include <QHash>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class QQmlEngine;

namespace gp {

class GalleryNotifier;

inline constexpr const char* kViewerImageProviderId = "viewer";

// The URL of a page's picture in the viewer of that number, without its size; then the URL of
// that picture decoded to fit the box (device pixels; an empty box: the file's own size). The
// box is part of the URL, never the view's sourceSize: a URL and a size bound apart may reach
// the provider one before the other, and a picture asked for without its size is decoded
// whole.
QUrl viewerPictureUrl(int viewer, const GalleryItem& item);
QUrl viewerPictureUrl(const QUrl& picture, QSize box);
bool isViewerPictureUrl(const QUrl& url);
// Cache keys: those of one viewer's pictures all start with viewerPicturesPrefix(viewer).
QString viewerPicturesPrefix(int viewer);
QString viewerPictureKey(int viewer, const QString& itemId, int version, QSize box);

// The box a picture shown in an area of that size (the view's units) is decoded to fit: the
// area in device pixels, rounded up to a step of 64 so that a window resized by a few pixels
// keeps its pictures. Empty for an area of no size.
QSize pictureBoxFor(QSizeF area, qreal devicePixelRatio);
// Whether a picture decoded at `decoded` for `box` and zoomed by `scale` needs the file's own
// picture: only once zoomed, and only when the decode was scaled down (it reaches the box on a
// side; a smaller picture is at its own size already).
bool needsFullPicture(qreal scale, QSize decoded, QSize box);

// Dropping the ticket (or calling cancel) tells the pictures that its requester no longer
// waits: a decode that nobody waits for is dropped when its turn comes.
class PictureTicket {
public:
    explicit PictureTicket(std::shared_ptr<std::atomic<bool>> cancelled)
        : m_cancelled(std::move(cancelled)) {}
    PictureTicket(const PictureTicket&) = delete;
    PictureTicket& operator=(const PictureTicket&) = delete;
    ~PictureTicket() { cancel(); }
    void cancel() { m_cancelled->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

class ViewerPictures {
public:
    using Decoder = std::function<DecodedImage(const QString& path, QSize box)>;
    // Runs on a decoding thread (or in the caller, for a cached picture): the picture, or the
    // reason there is none.
    using Done = std::function<void(const QImage& image, const QString& error)>;

    // Counts since creation, for tests and the benchmark.
    struct Counters {
        std::atomic<int> decoded{0};
        std::atomic<int> failed{0};
        // Decodes that nobody waited for any more when their turn came.
        std::atomic<int> dropped{0};
        std::atomic<int> cacheHits{0};
        // Requests that found the same picture's decode under way and waited for it.
        std::atomic<int> joined{0};
        // The most decodes that ran at once.
        std::atomic<int> peakRunning{0};
    };

    // Two decoders: the page on screen and a neighbour; more would only make each slower.
    static constexpr int kThreads = 2;

    explicit ViewerPictures(std::shared_ptr<ImageCache> cache, Decoder decoder = {},
                            int threads = kThreads);
    ~ViewerPictures();
    ViewerPictures(const ViewerPictures&) = delete;
    ViewerPictures& operator=(const ViewerPictures&) = delete;

    // The picture of `path` fitted into `box` (an empty box: its own size), cached under `key`.
    // A page's request (`shown`) goes before every neighbour's; among each kind the newest
    // first. `done` may be empty (a neighbour decoded ahead into the cache).
    std::unique_ptr<PictureTicket> request(const QString& key, const QString& path, QSize box,
                                           bool shown, Done done);

    // A number for a viewer that opens, and the end of a closed one's cached pictures.
    int newViewer() { return m_viewers.fetch_add(1) + 1; }
    void forgetViewer(int viewer);

    const Counters& counters() const { return *m_counters; }
    QThreadPool& pool() { return m_pool; }

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Counters> m_counters;
    std::atomic<int> m_next{0};
    std::atomic<int> m_viewers{0};
    QThreadPool m_pool;
};

struct ViewerPicturesProvider {
    using Value = ViewerPictures;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

// "image://viewer/<viewer>/<id>/<version>/<box>": finds the item's file through the gallery's
// list (a URL never carries a path) and asks the viewer's pictures for it. A request without
// its box is refused.
class ViewerImageProvider : public QQuickAsyncImageProvider {
    Q_OBJECT
public:
    ViewerImageProvider(std::shared_ptr<ViewerPictures> pictures, GalleryNotifier& gallery,
                        QString storageFolder);

    // Called by the toolkit's image reader thread.
    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override;

    using Files = GalleryFileTable;

private:
    std::shared_ptr<ViewerPictures> m_pictures;
    std::shared_ptr<Files> m_files;
};

// Adds the viewer's provider to the engine unless it has one.
void installViewerImages(QQmlEngine& engine, ProviderContainer& container);

} // namespace gp
