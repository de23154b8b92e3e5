/*
 * Keeps pictures in a list ordered by use, with a hash from key to list position. The list, the
 * hash and the byte total describe the same entries, so each change updates all three under the
 * mutex.
 */
#include "foundation/images/image_cache.h"

#include <QMutexLocker>

namespace gp {

std::optional<QImage> ImageCache::find(const QString& key) {
    QMutexLocker lock(&m_mutex);
    const auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return std::nullopt;
    // Splicing relinks the node and keeps its iterator valid, so the hash needs no update.
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return it.value()->image;
}

void ImageCache::insert(const QString& key, const QImage& image) {
    const qint64 size = image.sizeInBytes();
    QMutexLocker lock(&m_mutex);
    // The old entry goes before the new picture is judged: a null or oversized one leaves the key
    // absent.
    if (const auto it = m_index.find(key); it != m_index.end()) {
        m_bytes -= it.value()->bytes;
        m_entries.erase(it.value());
        m_index.erase(it);
    }
    if (image.isNull() || size > m_limit)
        return;
    m_entries.push_front(Entry{key, image, size});
    m_index.insert(key, m_entries.begin());
    m_bytes += size;
    evictToFit();
}

void ImageCache::removeWithPrefix(const QString& prefix) {
    QMutexLocker lock(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->key.startsWith(prefix)) {
            m_bytes -= it->bytes;
            m_index.remove(it->key);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

// Callers hold the mutex already; it is not recursive, so locking here would deadlock.
void ImageCache::evictToFit() {
    while (m_bytes > m_limit && !m_entries.empty()) {
        const Entry& last = m_entries.back();
        m_bytes -= last.bytes;
        m_index.remove(last.key);
        m_entries.pop_back();
    }
}

qint64 ImageCache::bytes() const {
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

int ImageCache::count() const {
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

} // namespace gp
