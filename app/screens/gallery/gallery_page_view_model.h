#pragma once
// The gallery tab: the source chips, the filter on screen, the shown items, the selection mode
// and the page's actions (share, trash, restore, delete for good, empty the trash). It follows
// the gallery, the saved devices and the home's tab, and changes the gallery only through its
// actions. Made per page, which owns it: a step after a wait goes on only while it exists.

#include "foundation/models/device.h"
#include "gallery/store/gallery_item.h"
#include "screens/gallery/gallery_filters.h"
#include "screens/gallery/gallery_grid_model.h"
#include "screens/gallery/gallery_items_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QRectF>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class QWindow;

namespace gp {

class FavoritesNotifier;
class GalleryNotifier;
class NotifierBase;
class ShareSheet;

class GalleryPageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* items READ items CONSTANT FINAL)
    // The shown items as the grid's rows and columns (the view sets its columns and direction).
    Q_PROPERTY(QObject* cells READ cells CONSTANT FINAL)
    // The chips before the divider: {index, label, icon, selected}; "All" (index -1) first
    // unless there is exactly one source.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed FINAL)
    Q_PROPERTY(int filter READ filter NOTIFY changed FINAL)
    Q_PROPERTY(bool inTrash READ inTrash NOTIFY changed FINAL)
    Q_PROPERTY(bool selecting READ selecting NOTIFY changed FINAL)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed FINAL)
    // The selection bar's counts: live while selecting, the last ones while it fades out.
    Q_PROPERTY(int barSelectedCount READ barSelectedCount NOTIFY changed FINAL)
    Q_PROPERTY(int barShownCount READ barShownCount NOTIFY changed FINAL)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed FINAL)
    Q_PROPERTY(bool canSelectAll READ canSelectAll NOTIFY changed FINAL)
    Q_PROPERTY(bool selectShown READ selectShown NOTIFY changed FINAL)
    Q_PROPERTY(bool emptyNowShown READ emptyNowShown NOTIFY changed FINAL)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed FINAL)
    Q_PROPERTY(bool emptyIconShown READ emptyIconShown NOTIFY changed FINAL)
    Q_PROPERTY(bool desktop READ desktop CONSTANT FINAL)

public:
    struct Dependencies {
        GalleryNotifier* gallery = nullptr;
        FavoritesNotifier* favorites = nullptr;
        // Whether the gallery is the home's shown tab; told by `homeTab` when that changes.
        NotifierBase* homeTab = nullptr;
        std::function<bool()> galleryTabShown;
        std::shared_ptr<GalleryFilterMemory> memory;
        DeviceType thisDeviceType = DeviceType::mac;
        bool desktop = true;
        // An item's file (the storage folder joined with its name).
        std::function<QString(const GalleryItem&)> itemPath;
        // "Cancel" false, "OK" true, none when dismissed.
        std::function<QCoro::Task<std::optional<bool>>(QString title, QString message)> confirm;
        std::function<void(QString)> showInfo;
        std::function<void(QString)> showError;
        std::function<void()> hideNotice;
        std::function<void(QList<GalleryItem> items, int index)> openImageViewer;
        // The home hides its zoom button while the gallery selects.
        std::function<void(bool)> setGallerySelecting;
        // Deletes what has lain in the trash too long; not awaited.
        std::function<void()> purgeOldTrash;
        std::shared_ptr<ShareSheet> shareSheet;
        // Whether an item's picture at a width is opaque, none while it is not decoded yet (a
        // decoded one shows without fading in).
        std::function<std::optional<bool>(const GalleryItem&, int width)> pictureOpaque;
        // Decodes the pictures of items about to come into view at a width, in place of the
        // last call's.
        std::function<void(const QList<GalleryItem>&, int width)> prefetchPictures;
        // The trash's time stamp (the system clock when unset).
        std::function<DateTime()> now;
    };

    explicit GalleryPageViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~GalleryPageViewModel() override;

    QObject* items() { return &m_items; }
    GalleryItemsModel& itemsModel() { return m_items; }
    QObject* cells() { return &m_cells; }
    GalleryGridModel& cellsModel() { return m_cells; }
    QVariantList chips() const { return m_chips; }
    int filter() const { return m_filter; }
    bool inTrash() const { return m_filter == kTrashFilter; }
    bool selecting() const { return m_selecting; }
    int shownCount() const { return int(m_shown.size()); }
    int barSelectedCount() const { return m_lastSelectedCount; }
    int barShownCount() const { return m_lastShownCount; }
    bool hasSelection() const { return !m_selection.isEmpty(); }
    bool canSelectAll() const { return m_lastSelectedCount < m_lastShownCount; }
    bool selectShown() const { return !m_selecting && !m_shown.isEmpty(); }
    bool emptyNowShown() const { return inTrash() && !m_shown.isEmpty(); }
    QString emptyText() const;
    bool emptyIconShown() const { return !inTrash(); }
    bool desktop() const { return m_deps.desktop; }
    // The selected ids in the order they were selected.
    const QList<QString>& selection() const { return m_selection; }
    // While selecting, the shown items that are selected, in grid order; else none.
    QList<GalleryItem> selectedItems() const;

    // {columns, sidePadding, topPadding, bottomPadding} for the page's own width, at the home's
    // zoom level, with room for the selection bar while selecting.
    Q_INVOKABLE QVariantMap grid(double pageWidth, double windowWidth, int zoomLevel,
                                 bool selecting) const;
    // The trash note's side margins: the centred column's in wide windows or once the column
    // has its full width, else 16.
    Q_INVOKABLE double trashHeaderMargin(double pageWidth, double windowWidth) const;
    // The chip row's offset after a wheel turn (in wheel units, vertical preferred), within
    // 0..maxOffset.
    Q_INVOKABLE double wheelOffset(double offset, double deltaX, double deltaY,
                                   double maxOffset) const;
    // The width thumbnails are decoded at.
    Q_INVOKABLE int thumbnailWidth(double devicePixelRatio) const;
    // Whether the picture of the shown row at that width is decoded already: a thumbnail that
    // is shows at once, one still to decode fades in.
    Q_INVOKABLE bool thumbnailDecoded(int row, int width) const;
    // Whether that picture is decoded and has no transparent pixel: nothing behind it shows.
    Q_INVOKABLE bool thumbnailOpaque(int row, int width) const;
    // The grid scrolled to `contentY` (its rows `cellSize` high from 0, `viewHeight` of them in
    // view): the pictures of the row next to the view in the direction of the scroll are
    // decoded ahead (both rows next to it before the first scroll). Asks again only when the
    // rows in view change.
    Q_INVOKABLE void prefetchAround(double contentY, double viewHeight, double cellSize, int width);

    Q_INVOKABLE void selectFilter(int index);
    Q_INVOKABLE void selectTrash();
    Q_INVOKABLE void startSelection(const QString& id = {});
    Q_INVOKABLE void endSelection();
    // A tile's tap and long press, by row of the shown items.
    Q_INVOKABLE void tap(int row);
    Q_INVOKABLE void longPress(int row);
    Q_INVOKABLE void selectAllShown();
    Q_INVOKABLE void invertSelection();
    // A tile's drag begins: the tile joins a running selection, and the drag carries its file,
    // followed by the other selected ones when two or more are selected (galleryDragItem).
    Q_INVOKABLE QVariantMap startDrag(int row);

    // The bar's actions; each runs detached, its failure logged.
    Q_INVOKABLE void share(QRectF anchor, QObject* window);
    Q_INVOKABLE void trash();
    Q_INVOKABLE void restore();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void emptyTrash();

    // The same, awaitable.
    QCoro::Task<> shareSelected(QRectF anchor, QWindow* window);
    QCoro::Task<> trashSelected();
    QCoro::Task<> restoreSelected();
    QCoro::Task<> deleteSelected();
    QCoro::Task<> emptyTrashNow();

signals:
    void changed();

private:
    std::optional<bool> pictureOpaque(int row, int width) const;
    void rebuild();
    void publish();
    void setSelecting(bool selecting);
    void toggleSelected(const GalleryItem& item);
    void addToSelection(const GalleryItem& item);
    void selectOnDragStart(const GalleryItem& item);
    void endSelectionIfStale();
    QSet<QString> selectedSet() const;
    std::function<bool(const GalleryItem&)> selectedPredicate() const;

    Dependencies m_deps;
    // The rows in view and the width at the last prefetch.
    std::tuple<int, int, int> m_prefetched{-1, -1, 0};
    std::optional<double> m_lastContentY;
    int m_scrollDirection = 0;
    GalleryItemsModel m_items;
    GalleryGridModel m_cells{m_items};
    QList<GalleryItem> m_all;
    QList<GallerySourceFilter> m_filters;
    QList<GalleryItem> m_shown;
    QVariantList m_chips;
    int m_filter = kAllFilter;
    bool m_selecting = false;
    QList<QString> m_selection;
    int m_lastSelectedCount = 0;
    int m_lastShownCount = 0;
    bool m_staleCheckQueued = false;
};

} // namespace gp
