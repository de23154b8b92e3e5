/*
 * Gallery items become drag data in one pass that builds the URI list and the id list side by
 * side.
 */
#include "screens/gallery/gallery_drag.h"

#include <QUrl>

#include <exception>

namespace gp {

QVariantMap galleryDragItem(const QList<GalleryItem>& items,
                            const std::function<QString(const GalleryItem&)>& itemPath) {
    QString uris;
    QStringList ids;
    for (const GalleryItem& item : items) {
        QString path;
        try {
            path = itemPath(item);
        } catch (const std::exception&) {
            // Skipped before either list grows, so both describe the same items; if none is left,
            // the result is an empty map.
            continue;
        }
        uris += QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("\r\n");
        ids << item.id;
    }
    if (ids.isEmpty())
        return {};
    return {{QString::fromLatin1(kUriListMimeType), uris},
            {QString::fromLatin1(kGalleryItemsMimeType), ids.join(QLatin1Char('\n'))}};
}

} // namespace gp
