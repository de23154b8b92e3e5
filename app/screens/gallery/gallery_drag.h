#pragma once
// What a tile dragged out of the gallery carries: the files as a URI list that other programs
// read, and the item ids under a type of this app's own, by which its own drop area knows the
// drag and refuses it.

#include "gallery/store/gallery_item.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace gp {

// The app-local type: the dragged items' ids, one a line.
inline constexpr const char* kGalleryItemsMimeType = "application/x-glanceport-gallery-item-ids";
inline constexpr const char* kUriListMimeType = "text/uri-list";

// The drag's data by type, for the tile's drag: "text/uri-list" with one file URI a line, each
// ended by CRLF, in the order of `items`, and the ids under kGalleryItemsMimeType. An item whose
// file `itemPath` refuses (a name that reaches outside the storage folder) is left out.
QVariantMap galleryDragItem(const QList<GalleryItem>& items,
                            const std::function<QString(const GalleryItem&)>& itemPath);

} // namespace gp
