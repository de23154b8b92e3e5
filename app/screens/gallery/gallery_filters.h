#pragma once
// The gallery page's rules without a view: the source chips built from the items and the saved
// devices, which filter a remembered choice resolves to and which items it shows, the grid's
// columns, and the chip label's cut.

#include "foundation/models/device.h"
#include "foundation/providers/provider_container.h"
#include "gallery/store/gallery_item.h"

#include <QList>
#include <QString>

#include <optional>

namespace gp {

// Filter values besides a source index (0 or more).
inline constexpr int kAllFilter = -1;
inline constexpr int kTrashFilter = -2;

// One chip per source of images.
struct GallerySourceFilter {
    // None: this device's own images.
    std::optional<QString> fingerprint;
    QString name;
    // None when the source is not a saved device.
    std::optional<DeviceType> deviceType;
    bool operator==(const GallerySourceFilter&) const = default;
};

// The labels the filters need of the current language.
struct SourceFilterLabels {
    QString thisDevice;
    QString unknown;
};

// The sources of live images: the saved devices' in their saved order, then the unsaved ones in
// the order of their newest images, then this device (when it has live images).
QList<GallerySourceFilter> gallerySourceFilters(const QList<GalleryItem>& items,
                                                const QList<FavoriteDevice>& favorites,
                                                DeviceType thisDeviceType,
                                                const SourceFilterLabels& labels);

// The chosen filter as the process remembers it across pages: the fingerprint follows a source
// chip when the chips reorder.
struct GalleryFilterMemory {
    int filter = kAllFilter;
    std::optional<QString> fingerprint;
    bool operator==(const GalleryFilterMemory&) const = default;
};

struct GalleryFilterMemoryProvider {
    using Value = GalleryFilterMemory;
    static std::shared_ptr<Value> create(ProviderContainer&) {
        return std::make_shared<GalleryFilterMemory>();
    }
};

struct ResolvedGalleryFilter {
    int filter = kAllFilter;
    // The memory after the resolution (reset where the remembered choice no longer holds).
    GalleryFilterMemory memory;
    QList<GalleryItem> shown;
};

// The filter a remembered choice gives with these sources, and the items it shows: a source's
// live items in gallery order, the trash newest-trashed first, or all live items.
ResolvedGalleryFilter resolveGalleryFilter(const GalleryFilterMemory& memory,
                                           const QList<GallerySourceFilter>& filters,
                                           const QList<GalleryItem>& items);

// What choosing a chip remembers.
GalleryFilterMemory rememberGalleryFilter(int index, const QList<GallerySourceFilter>& filters);

// The grid for a page of `pageWidth` in a window of `windowWidth`.
struct GalleryGrid {
    int columns = 2;
    double sidePadding = 10;
    double topPadding = 8;
    double bottomPadding = 16;
    bool operator==(const GalleryGrid&) const = default;
};
GalleryGrid galleryGrid(double pageWidth, double windowWidth, bool desktop, int zoomLevel,
                        bool selecting);

// A chip's label: whole below 66 characters (grapheme clusters, so an emoji or an accented
// letter is never split), else its first 58 followed by "...".
QString galleryChipLabel(const QString& label);

} // namespace gp
