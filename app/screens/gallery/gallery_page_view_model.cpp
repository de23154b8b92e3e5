/*
 * Turns the state of the gallery and favorites stores into what the gallery page shows, and
 * carries out the page's actions on the selected items. A change in either store or in the
 * translations runs rebuild(), which works out the filters, the shown items and the chips and ends
 * in publish(). Selection changes go to publish() without a rebuild; it brings the list model up
 * to date and then emits changed(). The selection is kept as ids, so it outlives a rebuild that
 * replaces the item lists. Coroutines that use the page after a wait hold a QPointer to it,
 * because the page may be destroyed meanwhile.
 */
#include "screens/gallery/gallery_page_view_model.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/devices/favorites_notifier.h"
#include "foundation/i18n/device_type_label.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "gallery/store/gallery_notifier.h"
#include "screens/devices/device_type_icon.h"
#include "screens/gallery/gallery_drag.h"
#include "screens/share/share_sheet.h"
#include "texts/translations.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace gp {

namespace {

const QString& loggerName() {
    static const QString name = QStringLiteral("GalleryPage");
    return name;
}

void logGalleryFailure(const QString& what, const std::exception& error) {
    Logger::get(loggerName()).warning(what, errorText(error));
}

// The index is kAllFilter or a position in m_filters, the same numbering m_filter uses, so the
// selected chip is found by comparing the two.
QVariantMap chip(int index, const QString& label, const QString& icon, bool selected) {
    return {{QStringLiteral("index"), index},
            {QStringLiteral("label"), galleryChipLabel(label)},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("selected"), selected}};
}

// The texts are built out here: g++ 12 [string-literals]
QString trashedText(int n) {
    const auto texts = currentTranslations();
    return n == 1 ? texts->notices().movedToTrash() : texts->selection().movedToTrashCount(n);
}
QString restoredText(int n) {
    const auto texts = currentTranslations();
    return n == 1 ? texts->gallery().viewerActions().restored()
                  : texts->selection().restoredCount(n);
}
QString deletedText(int n) {
    const auto texts = currentTranslations();
    return n == 1 ? texts->notices().deletedPermanently()
                  : texts->selection().deletedPermanentlyCount(n);
}
QString deleteQuestion() {
    return currentTranslations()->gallery().deletePermanentlyQuestion();
}
// The file name is used for a single file only; for other counts the message gives the number and
// the name may be empty.
QString deleteMessage(int n, const QString& fileName) {
    const auto texts = currentTranslations();
    return n == 1 ? texts->common().deleteFile(fileName) : texts->selection().filesSelected(n);
}
QString trashFailure() {
    return QStringLiteral("Could not move the images to the trash");
}
QString restoreFailure() {
    return QStringLiteral("Could not restore the images");
}
QString deleteFailure() {
    return QStringLiteral("Could not delete the images");
}
QString shareFailure() {
    return QStringLiteral("Could not share the images");
}

} // namespace

GalleryPageViewModel::GalleryPageViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    // rebuild() and selectFilter() dereference the memory without a check, so a page made without
    // one gets its own here, before the first rebuild.
    if (!m_deps.memory)
        m_deps.memory = std::make_shared<GalleryFilterMemory>();
    for (NotifierBase* source :
         std::initializer_list<NotifierBase*>{m_deps.gallery, m_deps.favorites})
        if (source)
            connect(source, &NotifierBase::stateChanged, this, &GalleryPageViewModel::rebuild);
    // The selection mode does not outlive a switch to another tab. Without galleryTabShown the
    // signal has no effect.
    if (m_deps.homeTab)
        connect(m_deps.homeTab, &NotifierBase::stateChanged, this, [this] {
            if (m_deps.galleryTabShown && !m_deps.galleryTabShown())
                endSelection();
        });
    connect(&localeSettings(), &LocaleSettings::translationsChanged, this,
            &GalleryPageViewModel::rebuild);
    // Fills the page from the stores' present state, since the connections above only report later
    // changes.
    rebuild();
}

GalleryPageViewModel::~GalleryPageViewModel() {
    // The page goes with its tab: the home gets its zoom button back.
    if (m_selecting && m_deps.setGallerySelecting)
        m_deps.setGallerySelecting(false);
    // Nothing is coming into view any more.
    if (m_deps.prefetchPictures)
        m_deps.prefetchPictures({}, 0);
}

QString GalleryPageViewModel::emptyText() const {
    const auto texts = currentTranslations();
    return inTrash() ? texts->gallery().trash().galleryEmpty()
                     : texts->gallery().emptyGallery().screenshotsAppearHere();
}

QVariantMap GalleryPageViewModel::grid(double pageWidth, double windowWidth, int zoomLevel,
                                       bool selecting) const {
    const GalleryGrid g = galleryGrid(pageWidth, windowWidth, m_deps.desktop, zoomLevel,
                                      selecting);
    return {{QStringLiteral("columns"), g.columns},
            {QStringLiteral("sidePadding"), g.sidePadding},
            {QStringLiteral("topPadding"), g.topPadding},
            {QStringLiteral("bottomPadding"), g.bottomPadding}};
}

// A page 600 wide gets a column of min(568, 500) = 500 and margins of 50; one 400 wide in a narrow
// window has a column of 368 and gets 16. The branches meet without a jump: at 532 the column just
// reaches 500, and (532 - 500) / 2 is 16 too.
double GalleryPageViewModel::trashHeaderMargin(double pageWidth, double windowWidth) const {
    constexpr double kColumn = 500;
    constexpr double kInsets = 32;
    const double column = std::min(std::max(0.0, pageWidth - kInsets), kColumn);
    if (windowWidth >= 700 || column >= kColumn)
        return (pageWidth - column) / 2;
    return 16;
}

double GalleryPageViewModel::wheelOffset(double offset, double deltaX, double deltaY,
                                         double maxOffset) const {
    // A wheel turned down (negative) moves the row towards its end.
    const double delta = deltaY != 0 ? -deltaY : -deltaX;
    // From offset 100 a deltaY of -120 leads to 220, or to maxOffset if that is smaller. The inner
    // max keeps the upper bound from falling below 0, as std::clamp is undefined when its bounds
    // are reversed.
    return std::clamp(offset + delta, 0.0, std::max(0.0, maxOffset));
}

// Ratios below 1 count as 1, so the width is never under 500; a ratio of 1.25 gives 625.
int GalleryPageViewModel::thumbnailWidth(double devicePixelRatio) const {
    return int(std::max(1.0, devicePixelRatio) * 500);
}

// The row is looked up in the list model, whose rows are the ones the view has. A row out of range
// gives the same answer as a picture not decoded yet.
std::optional<bool> GalleryPageViewModel::pictureOpaque(int row, int width) const {
    const QList<GalleryItem>& items = m_items.items();
    if (!m_deps.pictureOpaque || row < 0 || row >= items.size())
        return std::nullopt;
    return m_deps.pictureOpaque(items[row], width);
}

bool GalleryPageViewModel::thumbnailDecoded(int row, int width) const {
    return pictureOpaque(row, width).has_value();
}

// A picture that is not decoded yet counts as not opaque.
bool GalleryPageViewModel::thumbnailOpaque(int row, int width) const {
    return pictureOpaque(row, width).value_or(false);
}

// Works out the first and last row in view, then hands over the items of the neighbouring rows.
// The negated comparisons in the guard also turn away NaN sizes, which a plain "less than" would
// let through to the division.
void GalleryPageViewModel::prefetchAround(double contentY, double viewHeight, double cellSize,
                                          int width) {
    const QList<GalleryItem>& items = m_items.items();
    const int columns = m_cells.columns();
    if (!m_deps.prefetchPictures || items.isEmpty() || columns < 1 || !(cellSize >= 1) ||
        !(viewHeight > 0))
        return;
    // Rows behind the scroll that were never decoded are not worth it now: they would go
    // before the rows coming in.
    if (m_lastContentY && contentY != *m_lastContentY)
        m_scrollDirection = contentY > *m_lastContentY ? 1 : -1;
    // Stored even when the rows in view turn out unchanged, so the direction follows each small
    // scroll step and not just row changes.
    m_lastContentY = contentY;
    // Rounds up so that a partly filled last row counts: 10 items in 4 columns give (10 + 3) / 4 =
    // 3 rows.
    const int rows = int((items.size() + columns - 1) / columns);
    // A negative contentY, as when the view is pulled past its top, counts as the first row.
    const int first = std::clamp(int(std::floor(std::max(0.0, contentY) / cellSize)), 0, rows - 1);
    // The -1 leaves out a row that merely starts at the lower edge: with contentY 0, a height of
    // 300 and cells of 100, floor(299 / 100) = 2 is the last row, not 3. Clamping from first keeps
    // last from falling before it.
    const int last = std::clamp(int(std::floor((contentY + viewHeight - 1) / cellSize)), first,
                                rows - 1);
    // The direction is not part of the comparison: turning round within the same rows asks for
    // nothing new.
    const std::tuple<int, int, int> shown{first, last, width};
    if (shown == m_prefetched)
        return;
    m_prefetched = shown;
    QList<GalleryItem> ahead;
    // With rows 2 to 5 in view and a scroll towards the end, row 6 is taken and row 1 skipped;
    // scrolling back it is the other way round. While the direction is still 0, both are taken,
    // the row below first.
    for (const int row : {last + 1, first - 1}) {
        if (row < 0 || row >= rows || (m_scrollDirection > 0 && row < first) ||
            (m_scrollDirection < 0 && row > last))
            continue;
        // The upper bound stops at the last item, since the last row may be only partly filled.
        for (qsizetype i = qsizetype(row) * columns;
             i < std::min<qsizetype>(items.size(), qsizetype(row + 1) * columns); ++i)
            ahead << items[i];
    }
    // Called even when nothing lies ahead, as at the end of the list, so that an empty request
    // takes the place of the earlier one.
    m_deps.prefetchPictures(ahead, width);
}

// The steps build on each other: the filters come from the items and favorites, the filter on
// screen is resolved against those filters, and the chips and the check of the selection need the
// resolved result.
void GalleryPageViewModel::rebuild() {
    const auto texts = currentTranslations();
    m_all = m_deps.gallery ? m_deps.gallery->state() : QList<GalleryItem>();
    const QList<FavoriteDevice> favorites =
        m_deps.favorites ? m_deps.favorites->state() : QList<FavoriteDevice>();
    m_filters = gallerySourceFilters(
        m_all, favorites, m_deps.thisDeviceType,
        {deviceTypeLabel(DeviceType::thisDevice), deviceTypeLabel(DeviceType::unknown)});
    // The memory that comes back replaces the old one, so the next rebuild starts from the choice
    // as resolved here.
    ResolvedGalleryFilter resolved = resolveGalleryFilter(*m_deps.memory, m_filters, m_all);
    *m_deps.memory = resolved.memory;
    m_filter = resolved.filter;
    m_shown = std::move(resolved.shown);

    // With no source at all, the single chip carries the invitation to take screenshots instead of
    // "All"; with exactly one source, only that source's chip is added.
    m_chips.clear();
    if (m_filters.size() != 1)
        m_chips << chip(kAllFilter,
                        m_filters.isEmpty()
                            ? texts->gallery().emptyGallery().startTakingScreenshots()
                            : texts->gallery().filter().all(),
                        {}, m_filter == kAllFilter);
    for (qsizetype i = 0; i < m_filters.size(); ++i)
        m_chips << chip(int(i), m_filters[i].name,
                        m_filters[i].deviceType ? deviceTypeIcon(*m_filters[i].deviceType)
                                                : QString(),
                        m_filter == i);
    // Needs the new m_shown, which it compares with the selected ids.
    endSelectionIfStale();
    // Other items may lie ahead now.
    m_prefetched = {-1, -1, 0};
    publish();
}

// Hands the current state to the view. The model is updated before changed() goes out, so whoever
// reacts to the signal finds the rows already in place.
void GalleryPageViewModel::publish() {
    // The counts are taken only in selection mode. Code that ends the mode must therefore call
    // setSelecting(false) before publishing, or the fading bar would drop to zero.
    if (m_selecting) {
        m_lastSelectedCount = int(m_selection.size());
        m_lastShownCount = int(m_shown.size());
    }
    // Outside selection mode no row is marked, even if m_selection holds ids, as it does while the
    // trash is being emptied.
    m_items.update(m_shown, m_selecting ? selectedSet() : QSet<QString>());
    emit changed();
}

// A selected id that is no longer shown ends the selection, after the current frame.
void GalleryPageViewModel::endSelectionIfStale() {
    if (!m_selecting || m_staleCheckQueued)
        return;
    QSet<QString> shown;
    for (const GalleryItem& item : std::as_const(m_shown))
        shown.insert(item.id);
    for (const QString& id : std::as_const(m_selection))
        if (!shown.contains(id)) {
            // Further rebuilds before the timer fires do not queue a second end.
            m_staleCheckQueued = true;
            // With this object as the timer's context, the call is dropped if the page is
            // destroyed first. If an action has already ended the selection by then,
            // endSelection() returns at once.
            QTimer::singleShot(0, this, [this] {
                m_staleCheckQueued = false;
                endSelection();
            });
            return;
        }
}

QSet<QString> GalleryPageViewModel::selectedSet() const {
    return QSet<QString>(m_selection.cbegin(), m_selection.cend());
}

// The lambda owns a copy of the ids, so its answer stays the same when the selection is cleared,
// or the page destroyed, before an action has finished with it.
std::function<bool(const GalleryItem&)> GalleryPageViewModel::selectedPredicate() const {
    return [ids = selectedSet()](const GalleryItem& item) { return ids.contains(item.id); };
}

// Tells the home only about real changes. It does not publish, so callers do that once the
// selection itself is in its final state.
void GalleryPageViewModel::setSelecting(bool selecting) {
    if (selecting == m_selecting)
        return;
    m_selecting = selecting;
    if (m_deps.setGallerySelecting)
        m_deps.setGallerySelecting(selecting);
}

// The index refers to m_filters as the last rebuild left it. The choice goes into the memory
// rather than into m_filter, which rebuild() then sets from the resolved result.
void GalleryPageViewModel::selectFilter(int index) {
    if (m_selecting)
        endSelection();
    *m_deps.memory = rememberGalleryFilter(index, m_filters);
    rebuild();
}

void GalleryPageViewModel::selectTrash() {
    // The purge runs on its own: the trash may first show what it then removes.
    if (m_deps.purgeOldTrash)
        m_deps.purgeOldTrash();
    selectFilter(kTrashFilter);
}

// An empty id starts the mode with nothing selected. Any earlier selection is dropped first.
void GalleryPageViewModel::startSelection(const QString& id) {
    m_selection.clear();
    if (!id.isEmpty())
        m_selection << id;
    setSelecting(true);
    publish();
    if (m_deps.hideNotice)
        m_deps.hideNotice();
}

void GalleryPageViewModel::endSelection() {
    // Ids can be selected without selection mode while the trash is emptied, so both have to be
    // checked: such a selection still needs clearing.
    if (!m_selecting && m_selection.isEmpty())
        return;
    setSelecting(false);
    m_selection.clear();
    publish();
}

// Taking away the last selected item ends the mode, so tapping the only selected tile leaves it.
void GalleryPageViewModel::toggleSelected(const GalleryItem& item) {
    if (m_selection.removeOne(item.id)) {
        if (m_selection.isEmpty())
            endSelection();
        else
            publish();
        return;
    }
    m_selection << item.id;
    publish();
}

// Unlike a toggle this never removes: a long press on a tile already selected leaves it selected.
void GalleryPageViewModel::addToSelection(const GalleryItem& item) {
    if (!m_selection.contains(item.id))
        m_selection << item.id;
    publish();
}

// In selection mode a tap toggles the tile; otherwise it opens the viewer on the whole shown list
// at this row.
void GalleryPageViewModel::tap(int row) {
    if (row < 0 || row >= m_shown.size())
        return;
    if (m_selecting) {
        toggleSelected(m_shown[row]);
        return;
    }
    if (m_deps.openImageViewer)
        m_deps.openImageViewer(m_shown, row);
}

void GalleryPageViewModel::longPress(int row) {
    if (row < 0 || row >= m_shown.size())
        return;
    if (!m_selecting)
        startSelection(m_shown[row].id);
    else
        addToSelection(m_shown[row]);
}

// Outside selection mode a drag neither selects the tile nor starts the mode.
void GalleryPageViewModel::selectOnDragStart(const GalleryItem& item) {
    if (m_selecting && !m_selection.contains(item.id))
        addToSelection(item);
}

// Walks the shown items rather than m_selection, which gives grid order and leaves out selected
// ids that are no longer shown.
QList<GalleryItem> GalleryPageViewModel::selectedItems() const {
    if (!m_selecting)
        return {};
    const QSet<QString> selected = selectedSet();
    QList<GalleryItem> items;
    for (const GalleryItem& item : m_shown)
        if (selected.contains(item.id))
            items << item;
    return items;
}

QVariantMap GalleryPageViewModel::startDrag(int row) {
    if (row < 0 || row >= m_shown.size() || !m_deps.itemPath)
        return {};
    // A copy, because selecting the item publishes and so runs code connected to changed() while
    // the item is still needed.
    const GalleryItem own = m_shown[row];
    selectOnDragStart(own);
    // The dragged tile's own file comes first, the others follow in grid order. With A and C
    // selected, a drag on B first adds B to the selection and then carries B, A, C. Outside
    // selection mode selectedItems() is empty and the drag carries B alone.
    QList<GalleryItem> dragged{own};
    const QList<GalleryItem> selected = selectedItems();
    if (selected.size() >= 2)
        for (const GalleryItem& item : selected)
            if (item.id != own.id)
                dragged << item;
    return galleryDragItem(dragged, m_deps.itemPath);
}

// Rebuilds the selection from the shown items, so its order becomes the grid's and ids no longer
// shown drop out.
void GalleryPageViewModel::selectAllShown() {
    m_selection.clear();
    for (const GalleryItem& item : std::as_const(m_shown))
        m_selection << item.id;
    publish();
}

void GalleryPageViewModel::invertSelection() {
    const QSet<QString> selected = selectedSet();
    m_selection.clear();
    for (const GalleryItem& item : std::as_const(m_shown))
        if (!selected.contains(item.id))
            m_selection << item.id;
    // Inverting a full selection leaves nothing selected and ends the mode. This has to come
    // before publish(), so that the bar keeps its last counts while it fades.
    if (m_selection.isEmpty())
        setSelecting(false);
    publish();
}

// The cast gives null when the object passed in is not a QWindow, and shareSelected() then hands
// that null on to the sheet.
void GalleryPageViewModel::share(QRectF anchor, QObject* window) {
    runDetached(shareSelected(anchor, qobject_cast<QWindow*>(window)),
                QStringLiteral("Sharing from the gallery failed"), loggerName());
}
void GalleryPageViewModel::trash() {
    runDetached(trashSelected(), QStringLiteral("Moving to the trash failed"), loggerName());
}
void GalleryPageViewModel::restore() {
    runDetached(restoreSelected(), QStringLiteral("Restoring failed"), loggerName());
}
void GalleryPageViewModel::remove() {
    runDetached(deleteSelected(), QStringLiteral("Deleting failed"), loggerName());
}
void GalleryPageViewModel::emptyTrash() {
    runDetached(emptyTrashNow(), QStringLiteral("Emptying the trash failed"), loggerName());
}

QCoro::Task<> GalleryPageViewModel::trashSelected() {
    const QPointer<GalleryPageViewModel> self(this);
    // Counted before the wait: the trashed items leave the shown list, which may end the selection
    // before the notice is built.
    const int n = int(m_selection.size());
    // Read once, so all items of one action get the same time stamp.
    const DateTime now = m_deps.now ? m_deps.now() : DateTime::now();
    try {
        // A source chip whose last live image goes vanishes in the rebuild that follows the
        // gallery's change, and the filter returns to all.
        // g++ 12 [awaited-temporaries]
        UpdateGalleryItemsAction action{selectedPredicate(), now};
        auto done = m_deps.gallery->dispatch(std::move(action));
        co_await std::move(done);
    } catch (const std::exception& error) {
        // The list and the selection stay as they were.
        logGalleryFailure(trashFailure(), error);
        // Even the error can only be shown while the page exists; the log line above does not
        // depend on it.
        if (self && self->m_deps.showError)
            self->m_deps.showError(errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    if (m_deps.showInfo)
        m_deps.showInfo(trashedText(n));
    endSelection();
}

// Runs like trashSelected(), except that the action carries no time, which takes the items out of
// the trash.
QCoro::Task<> GalleryPageViewModel::restoreSelected() {
    const QPointer<GalleryPageViewModel> self(this);
    const int n = int(m_selection.size());
    try {
        UpdateGalleryItemsAction action{selectedPredicate(), std::nullopt};
        auto done = m_deps.gallery->dispatch(std::move(action));
        co_await std::move(done);
    } catch (const std::exception& error) {
        logGalleryFailure(restoreFailure(), error);
        if (self && self->m_deps.showError)
            self->m_deps.showError(errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    if (m_deps.showInfo)
        m_deps.showInfo(restoredText(n));
    endSelection();
}

QCoro::Task<> GalleryPageViewModel::deleteSelected() {
    const QPointer<GalleryPageViewModel> self(this);
    const int n = int(m_selection.size());
    QString fileName;
    // Only a single file is named in the question. The section is the part after the last slash,
    // so "a/b.png" is shown as "b.png" and a name without a slash stays whole.
    if (n == 1)
        for (const GalleryItem& item : std::as_const(m_shown))
            if (item.id == m_selection.first())
                fileName = item.fileName.section(QLatin1Char('/'), -1);
    // Without a way to ask, nothing is deleted.
    if (!m_deps.confirm)
        co_return;
    auto asked = m_deps.confirm(deleteQuestion(), deleteMessage(n, fileName));
    const std::optional<bool> answer = co_await std::move(asked);
    // Both a refusal and a dismissed dialog, which gives no value, differ from true and stop here
    // with nothing deleted.
    if (!self || answer != true)
        co_return;
    try {
        DeleteGalleryItemsAction action{selectedPredicate()};
        auto done = m_deps.gallery->dispatch(std::move(action));
        co_await std::move(done);
    } catch (const std::exception& error) {
        logGalleryFailure(deleteFailure(), error);
        if (self && self->m_deps.showError)
            self->m_deps.showError(errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    if (m_deps.showInfo)
        m_deps.showInfo(deletedText(n));
    endSelection();
}

QCoro::Task<> GalleryPageViewModel::emptyTrashNow() {
    // The trash's items become the selection without selection mode.
    m_selection.clear();
    // Taken from the shown items, so this relies on the trash being the filter on screen.
    for (const GalleryItem& item : std::as_const(m_shown))
        m_selection << item.id;
    // The question, the deletion and the notices are those of deleteSelected(). No member is used
    // after the wait, so no pointer to the page is held here.
    auto deleted = deleteSelected();
    co_await std::move(deleted);
}

QCoro::Task<> GalleryPageViewModel::shareSelected(QRectF anchor, QWindow* window) {
    const QPointer<GalleryPageViewModel> self(this);
    // The pointers lead into m_shown and hold only until the next rebuild replaces it; they are
    // used up before the first wait.
    QHash<QString, const GalleryItem*> byId;
    for (const GalleryItem& item : std::as_const(m_shown))
        byId.insert(item.id, &item);
    QStringList paths;
    try {
        // Goes by the selection, so the files are shared in the order they were selected, not in
        // grid order. Ids that are no longer shown are skipped.
        for (const QString& id : std::as_const(m_selection))
            if (const GalleryItem* item = byId.value(id))
                paths << m_deps.itemPath(*item);
    } catch (const std::exception& error) {
        logGalleryFailure(shareFailure(), error);
        endSelection();
        if (m_deps.showError)
            m_deps.showError(errorText(error));
        co_return;
    }
    // With nothing to share or no sheet to share it with, the mode just ends without a notice.
    if (paths.isEmpty() || !m_deps.shareSheet) {
        endSelection();
        co_return;
    }
    // The coroutine holds its own reference, so the sheet lives through the wait even if the page
    // and its dependencies go.
    const std::shared_ptr<ShareSheet> sheet = m_deps.shareSheet;
    std::optional<ShareOutcome> outcome;
    QString failure;
    try {
        auto shared = sheet->share(paths, anchor, window);
        outcome = co_await std::move(shared);
    } catch (const std::exception& error) {
        logGalleryFailure(shareFailure(), error);
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // No outcome means the share threw, and failure then holds the text to show.
    if (!outcome) {
        endSelection();
        if (m_deps.showError)
            m_deps.showError(failure);
        co_return;
    }
    if (*outcome == ShareOutcome::copied && m_deps.showInfo)
        m_deps.showInfo(currentTranslations()->notices().copiedToClipboard());
    // A dismissed sheet leaves the selection as it is, so the user can share again or choose
    // another action; other outcomes end it.
    if (*outcome != ShareOutcome::dismissed)
        endSelection();
}

} // namespace gp
