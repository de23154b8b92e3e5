/*
 * Chips, shown items and grid measures are worked out here by functions that keep no state. The
 * chips come first: gallerySourceFilters builds them, rememberGalleryFilter turns a chosen index
 * into a memory, and resolveGalleryFilter later matches that memory against the current chips and
 * collects the items. A source is identified by its fingerprint, with none standing for this
 * device, because indexes shift as chips come and go.
 */
#include "screens/gallery/gallery_filters.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace gp {

namespace {

// The pointer leads into `favorites` and holds only while that list is unchanged.
const FavoriteDevice* savedDevice(const QList<FavoriteDevice>& favorites,
                                  const QString& fingerprint) {
    for (const FavoriteDevice& device : favorites)
        if (device.fingerprint == fingerprint)
            return &device;
    return nullptr;
}

} // namespace

QList<GallerySourceFilter> gallerySourceFilters(const QList<GalleryItem>& items,
                                                const QList<FavoriteDevice>& favorites,
                                                DeviceType thisDeviceType,
                                                const SourceFilterLabels& labels) {
    QList<GallerySourceFilter> filters;
    bool ownImages = false;
    for (const GalleryItem& item : items) {
        if (item.isInTrash())
            continue;
        if (!item.fingerprint) {
            ownImages = true;
            continue;
        }
        // The first live item of a source makes its chip, so for an unsaved source that item's
        // alias gives the name.
        const bool known = std::any_of(filters.cbegin(), filters.cend(), [&](const auto& f) {
            return f.fingerprint == item.fingerprint;
        });
        if (known)
            continue;
        GallerySourceFilter filter{item.fingerprint, {}, std::nullopt};
        if (const FavoriteDevice* device = savedDevice(favorites, *item.fingerprint)) {
            filter.name = device->displayName();
            filter.deviceType = device->deviceType;
        } else {
            filter.name = item.alias.value_or(labels.unknown);
        }
        filters << filter;
    }
    // The saved devices' order first; the others keep their order of first appearance.
    qsizetype position = 0;
    // `position` is the next slot for a saved device; one without a chip takes no slot. With chips
    // X, B, A and saved devices A, B, A moves to 0, giving A, X, B, then B moves to 1, giving A,
    // B, X.
    for (const FavoriteDevice& device : favorites) {
        const auto it = std::find_if(filters.begin(), filters.end(), [&](const auto& f) {
            return f.fingerprint == device.fingerprint;
        });
        if (it == filters.end())
            continue;
        const qsizetype at = it - filters.begin();
        // g++ 12 [rotate-optional]
        if (at > position)
            filters.insert(position, filters.takeAt(at));
        ++position;
    }
    if (ownImages)
        filters << GallerySourceFilter{std::nullopt, labels.thisDevice, thisDeviceType};
    return filters;
}

ResolvedGalleryFilter resolveGalleryFilter(const GalleryFilterMemory& memory,
                                           const QList<GallerySourceFilter>& filters,
                                           const QList<GalleryItem>& items) {
    ResolvedGalleryFilter result;
    result.memory = memory;
    int filter = memory.filter;
    // Of a remembered source index only the sign counts; the chip is found by fingerprint. A
    // memory without one matches this device's chip, and a source that is gone falls back to all.
    if (filter >= 0) {
        filter = kAllFilter;
        for (qsizetype i = 0; i < filters.size(); ++i)
            if (filters[i].fingerprint == memory.fingerprint) {
                filter = int(i);
                break;
            }
    }
    // With a single source, all items and that source's items are the same, so its chip is marked.
    // The memory is reset to all, so a second source appearing later does not leave the view
    // narrowed to the first. A trash choice is untouched.
    if (filters.size() == 1 && filter == kAllFilter) {
        filter = 0;
        result.memory = {};
    }
    if (filter >= 0 && filter < filters.size()) {
        for (const GalleryItem& item : items)
            if (!item.isInTrash() && item.fingerprint == filters[filter].fingerprint)
                result.shown << item;
    } else if (filter == kTrashFilter) {
        for (const GalleryItem& item : items)
            if (item.isInTrash())
                result.shown << item;
        std::stable_sort(result.shown.begin(), result.shown.end(),
                         [](const GalleryItem& a, const GalleryItem& b) {
                             // Newest first, with equal times kept in gallery order. The
                             // dereference relies on every item in the trash having a deletion
                             // time.
                             return *b.whenDeleted < *a.whenDeleted;
                         });
    } else {
        filter = kAllFilter;
        result.memory = {};
        for (const GalleryItem& item : items)
            if (!item.isInTrash())
                result.shown << item;
    }
    result.filter = filter;
    return result;
}

GalleryFilterMemory rememberGalleryFilter(int index, const QList<GallerySourceFilter>& filters) {
    // With at most one chip, choosing it means the same as all, so just the trash is remembered as
    // a choice of its own.
    if (filters.size() <= 1)
        return {index == kTrashFilter ? kTrashFilter : kAllFilter, std::nullopt};
    if (index >= 0 && index < filters.size())
        return {index, filters[index].fingerprint};
    return {index, std::nullopt};
}

GalleryGrid galleryGrid(double pageWidth, double windowWidth, bool desktop, int zoomLevel,
                        bool selecting) {
    const bool wide = windowWidth >= 700;
    const bool compact = !desktop && !wide;
    GalleryGrid grid;
    grid.sidePadding = compact ? 0 : 10;
    const double available = std::max(0.0, pageWidth - 2 * grid.sidePadding);
    // A third column comes at 699 available and a fourth at 979: a desktop page of 1000 leaves
    // 980, and 1121 / 280 gives 4. Zooming in halves that to 2, and the minimum of 2 becomes 1.
    grid.columns = std::max(2, int(std::floor((available + 141) / 280)));
    if (zoomLevel > 0)
        grid.columns = std::max(1, grid.columns / 2);
    grid.topPadding = 8;
    grid.bottomPadding = std::max(selecting ? 88.0 : 0.0, wide ? 16.0 : 4.0);
    return grid;
}

QString galleryChipLabel(const QString& label) {
    constexpr int kWhole = 65;
    constexpr int kKept = 58;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, label);
    int clusters = 0;
    qsizetype keptEnd = 0;
    while (finder.toNextBoundary() >= 0) {
        ++clusters;
        // The cut is noted in passing as a string position, since a cluster can span several code
        // units. The scan stops at cluster 66, so a very long label is not read to its end.
        if (clusters == kKept)
            keptEnd = finder.position();
        if (clusters > kWhole)
            return label.left(keptEnd) + QStringLiteral("...");
    }
    return label;
}

} // namespace gp
