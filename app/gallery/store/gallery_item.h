#pragma once
// One image of the gallery: a file in the storage folder and where it came from.

#include "foundation/models/json_mapping.h"

namespace gp {

struct GalleryItem {
    QString id;
    // Relative to the storage folder, "/" between parts.
    QString fileName;
    DateTime timestamp;
    std::optional<QString> fingerprint;
    std::optional<QString> alias;
    // Set while the item is in the trash.
    std::optional<DateTime> whenDeleted;
    // Raised by each crop, so thumbnails keyed by it are decoded afresh.
    int version = 0;

    bool operator==(const GalleryItem&) const = default;
    bool isInTrash() const { return whenDeleted.has_value(); }

    static constexpr const char* typeName = "GalleryItem";
    static auto fields() {
        return std::make_tuple(
            field("id", &GalleryItem::id), field("fileName", &GalleryItem::fileName),
            field("timestamp", &GalleryItem::timestamp),
            field("fingerprint", &GalleryItem::fingerprint), field("alias", &GalleryItem::alias),
            field("whenDeleted", &GalleryItem::whenDeleted),
            field("version", &GalleryItem::version, 0));
    }
};

} // namespace gp
