#pragma once
// The app's one cache of decoded pictures, shared by the gallery's thumbnails and the image
// viewer: at most a fixed number of bytes, the least recently used picture leaving first.
// Decoding threads read and fill it, so every operation takes its lock.

#include "foundation/providers/provider_container.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <list>
#include <optional>

namespace gp {

// What decoded pictures may take in memory: this cache's limit, and the toolkit's own pixmap
// cache (set at start-up) gets the same.
inline constexpr qint64 kImageCacheBytes = 300LL * 1024 * 1024;

class ImageCache {
public:
    explicit ImageCache(qint64 limitBytes = kImageCacheBytes) : m_limit(limitBytes) {}
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The picture under `key`, which becomes the most recently used; none when absent.
    std::optional<QImage> find(const QString& key);
    // Stores the picture (replacing one under the same key) and drops the least recently used
    // until the total fits. A picture larger than the whole limit is not kept.
    void insert(const QString& key, const QImage& image);
    // Drops every picture whose key starts with `prefix`.
    void removeWithPrefix(const QString& prefix);

    qint64 bytes() const;
    qint64 limit() const { return m_limit; }
    int count() const;

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 bytes;
    };
    void evictToFit();

    const qint64 m_limit;
    mutable QMutex m_mutex;
    // Most recently used first.
    std::list<Entry> m_entries;
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_bytes = 0;
};

struct ImageCacheProvider {
    using Value = ImageCache;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<ImageCache>(kImageCacheBytes);
    }
};

} // namespace gp
