#pragma once
// What the image viewer shows and changes: its items, where they came from, the pictures shown
// in place of their files while a crop is written, and the undo memory of the last trash or
// restore.

#include "gallery/store/gallery_item.h"

#include <QImage>
#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace gp {

struct ImageViewerArgs {
    QList<GalleryItem> items;
    // The shared-element tag of every page when given (a device fingerprint, or "this_device"
    // for this machine's captures); each page uses its item's id otherwise.
    std::optional<QString> sourceId;
    int initialIndex = 0;
    // Page index to the picture that page shows instead of its file.
    std::map<int, QImage> decodedImages;
    std::optional<GalleryItem> removedItem;
    int removedIndex = -1;
};

// The source id that captures of this machine carry.
inline constexpr const char* kThisDeviceSourceId = "this_device";

} // namespace gp
