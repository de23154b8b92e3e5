/*
 * Keeps decoded pictures in one process-wide map under increasing numbers and hands them to Quick
 * by the number in an image URL. Registering stores a picture and answers its URL, the engine
 * passes the id from that URL to requestImage, and releasing the URL drops the entry. A mutex
 * guards the map, because image requests can come from another thread than the one that registers
 * or releases.
 */
#include "screens/viewer/decoded_image_provider.h"

#include <QHash>
#include <QMutex>
#include <QQmlEngine>

#include <atomic>

namespace gp {

namespace {
struct Registry {
    QMutex mutex;
    QHash<QString, QImage> images;
    std::atomic<quint64> next{1};
};

Registry& registry() {
    static Registry r;
    return r;
}

QString idOf(const QUrl& url) {
    return url.path().mid(1);
}
} // namespace

QUrl registerDecodedImage(const QImage& image) {
    Registry& r = registry();
    const QString id = QString::number(r.next++);
    {
        QMutexLocker lock(&r.mutex);
        r.images.insert(id, image);
    }
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(kDecodedImageProviderId), id));
}

void releaseDecodedImage(const QUrl& url) {
    if (url.isEmpty())
        return;
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.images.remove(idOf(url));
}

void installDecodedImageProvider(QQmlEngine& engine) {
    const QString name = QLatin1String(kDecodedImageProviderId);
    if (!engine.imageProvider(name))
        engine.addImageProvider(name, new DecodedImageProvider);
}

DecodedImageProvider::DecodedImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage DecodedImageProvider::requestImage(const QString& id, QSize* size,
                                          const QSize& requestedSize) {
    QImage image;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        // An unknown or released id gives a null image. The copy shares its pixels, so the scaling
        // below runs without holding the lock.
        image = r.images.value(id);
    }
    // Only ever shrinks, and by width alone: a 4000x3000 picture asked for at width 1000 comes out
    // as 1000x750.
    if (!image.isNull() && requestedSize.isValid() && requestedSize.width() > 0 &&
        requestedSize.width() < image.width())
        image = image.scaledToWidth(requestedSize.width(), Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}

} // namespace gp
