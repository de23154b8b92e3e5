/*
 * Turns a list of gallery items and a current index into what the viewer's page shows, and its
 * keys, menu choices and page turns into actions. The getters compute their values from that
 * shared state when read, so a changed index must be followed by changed(), and a changed list by
 * rebuild(). Actions run as detached coroutines through start(). A page turn asked for here waits
 * until the view reports its animation finished. The view also reports its size, which decides how
 * large pictures are requested and when neighbours can be decoded ahead.
 */
#include "screens/viewer/image_viewer_view_model.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/device_type_label.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/models/enums.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_paths.h"
#include "gallery/viewer/viewer_texts.h"
#include "screens/viewer/zoom_controller.h"
#include "screens/viewer/zoom_math.h"
#include "texts/translations.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QUrl>
#include <QVariantMap>

namespace gp {

namespace {
// The file information entry leaves the switch, so its text is also the fallback for a value
// outside the enum. The two functions below work the same way.
QString menuText(ViewerMenuEntry entry) {
    const auto texts = currentTranslations();
    switch (entry) {
    case ViewerMenuEntry::copy:
        return texts->common().copy();
    case ViewerMenuEntry::saveAs:
        return texts->imageViewer().saveAs();
    case ViewerMenuEntry::saveToGallery:
        return texts->imageViewer().saveToGallery();
    case ViewerMenuEntry::fileInfo:
        break;
    }
    return texts->imageViewer().fileInfo();
}

QString menuIcon(ViewerMenuEntry entry) {
    switch (entry) {
    case ViewerMenuEntry::copy:
        return QStringLiteral("copy");
    case ViewerMenuEntry::saveAs:
    case ViewerMenuEntry::saveToGallery:
        return QStringLiteral("save");
    case ViewerMenuEntry::fileInfo:
        break;
    }
    return QStringLiteral("info");
}

// Fixed names, unlike the translated texts, so an entry keeps its name in whatever language is
// shown.
QString menuObjectName(ViewerMenuEntry entry) {
    switch (entry) {
    case ViewerMenuEntry::copy:
        return QStringLiteral("viewerMenuCopy");
    case ViewerMenuEntry::saveAs:
        return QStringLiteral("viewerMenuSaveAs");
    case ViewerMenuEntry::saveToGallery:
        return QStringLiteral("viewerMenuSaveToGallery");
    case ViewerMenuEntry::fileInfo:
        break;
    }
    return QStringLiteral("viewerMenuFileInfo");
}
} // namespace

// The notice host is built from the member m_services, because the parameter has been moved from
// by then. The class must therefore declare m_services before m_notices.
ImageViewerViewModel::ImageViewerViewModel(ImageViewerArgs args, ImageViewerServices services,
                                           QObject* parent)
    : QObject(parent), m_args(std::make_shared<ImageViewerArgs>(std::move(args))),
      m_services(std::move(services)), m_notices(new NoticeHost(m_services.timers, this)) {
    // With three items an initial index of 7 becomes 2. An empty list gives 0, which is no valid
    // item, so readers of the current item test for an empty list first.
    const int last = int(m_args->items.size()) - 1;
    m_currentIndex = std::clamp(m_args->initialIndex, 0, std::max(last, 0));
}

ImageViewerViewModel::~ImageViewerViewModel() {
    // An action waiting for the page animation goes on without it.
    if (m_pageAnimation)
        m_pageAnimation->complete();
    // The requests made ahead are dropped first, so those not yet begun are withdrawn before the
    // viewer's pictures are released.
    m_precaching.clear();
    // The viewer's pictures go with it: what it showed costs nothing once it is closed.
    if (m_services.releasePictures)
        m_services.releasePictures();
}

QVariantList ImageViewerViewModel::pages() const {
    QVariantList pages;
    for (const GalleryItem& item : m_args->items) {
        // Keyed by id and version: a cropped file shows afresh, and the URL carries no path.
        const auto decoded = m_decodedPictures.constFind(item.id);
        // A picture held in memory goes before the file's own, so a crop shows while its file is
        // still being written.
        const QUrl source = decoded != m_decodedPictures.cend()
            ? (*decoded)->url()
            : viewerPictureUrl(m_services.pictures, item);
        // The gallery's thumbnail stands in while the picture decodes, when it is at hand.
        const std::optional<int> thumbnail =
            m_services.cachedThumbnail ? m_services.cachedThumbnail(item) : std::nullopt;
        // An empty placeholder with width 0 means that no thumbnail is cached. The tag follows the
        // same rule as currentPageTag, and the two must stay alike for a page to be found by it.
        pages << QVariantMap{
            {QStringLiteral("itemId"), item.id},
            {QStringLiteral("source"), source},
            {QStringLiteral("placeholder"), thumbnail ? galleryImageUrl(item) : QUrl()},
            {QStringLiteral("placeholderWidth"), thumbnail.value_or(0)},
            {QStringLiteral("tag"), m_args->sourceId.value_or(item.id)},
            {QStringLiteral("name"),
             currentTranslations()->imageViewer().shownImage(QFileInfo(item.fileName).fileName())}};
    }
    return pages;
}

QString ImageViewerViewModel::title() const {
    if (m_args->items.isEmpty())
        return QString();
    // An empty alias counts as a missing one, and both fall back to the label for this device.
    const auto& alias = m_args->items[m_currentIndex].alias;
    return alias && !alias->isEmpty() ? *alias : deviceTypeLabel(DeviceType::thisDevice);
}

QString ImageViewerViewModel::subtitle() const {
    if (m_args->items.isEmpty())
        return QString();
    return formatItemDateTime(m_args->items[m_currentIndex].timestamp, m_services.languageTag);
}

QString ImageViewerViewModel::imageName() const {
    if (m_args->items.isEmpty())
        return QString();
    return currentTranslations()->imageViewer().shownImage(
        QFileInfo(m_args->items[m_currentIndex].fileName).fileName());
}

// False for an empty list, so a true answer also promises that the current index points to an
// item; daysLeftText relies on this.
bool ImageViewerViewModel::trashed() const {
    return !m_args->items.isEmpty() && m_args->items[m_currentIndex].isInTrash();
}

QString ImageViewerViewModel::daysLeftText() const {
    if (!trashed())
        return QString();
    return currentTranslations()->gallery().daysLeft(
        daysLeftInTrash(m_args->items[m_currentIndex], m_services.now()));
}

void ImageViewerViewModel::setPointerInside(bool inside) {
    if (inside == m_pointerInside)
        return;
    m_pointerInside = inside;
    emit changed();
}

// The list depends on whether the current image is in the trash, so it can differ from page to
// page. Each entry carries its enum value as a number, which chooseMenuEntry casts back.
QVariantList ImageViewerViewModel::menuEntries() const {
    QVariantList entries;
    for (ViewerMenuEntry entry :
         viewerMenuEntries(m_services.desktop, m_services.phone, trashed()))
        entries << QVariantMap{{QStringLiteral("entry"), int(entry)},
                               {QStringLiteral("text"), menuText(entry)},
                               {QStringLiteral("icon"), menuIcon(entry)},
                               {QStringLiteral("objectName"), menuObjectName(entry)}};
    return entries;
}

QColor ImageViewerViewModel::backgroundColor() const {
    // Black with the opacity in the top byte: 0x73 is 115 of 255, about 45 percent, and 0x8A is
    // 138 of 255, about 54 percent. fromRgba is needed because the plain QColor constructor
    // ignores that byte.
    return QColor::fromRgba(m_services.dark ? 0x73000000u : 0x8A000000u);
}

QString ImageViewerViewModel::currentPageTag() const {
    if (m_args->sourceId)
        return *m_args->sourceId;
    return m_args->items.isEmpty() ? QString() : m_args->items[m_currentIndex].id;
}

QString ImageViewerViewModel::currentPath() const {
    if (m_args->items.isEmpty())
        return QString();
    // This can throw when no path can be built for the item; cropImage catches that and shows a
    // notice.
    return galleryItemPath(m_services.storageFolder, m_args->items[m_currentIndex]);
}

void ImageViewerViewModel::setViewSize(qreal width, qreal height, qreal devicePixelRatio) {
    const QSizeF view(width, height);
    const QMarginsF margins = viewerImageMargins(view);
    // The box is the window less the margins that imageLayout also gives the page, so pictures are
    // decoded for the area they fill.
    const QSize box = pictureBoxFor(
        QSizeF(width - margins.left() - margins.right(), height - margins.top() - margins.bottom()),
        devicePixelRatio);
    // A new window size that leads to the same box asks for nothing again.
    if (box == m_pictureBox)
        return;
    // Stored before the signal, because its receivers and the precaching below read the new box.
    m_pictureBox = box;
    emit pictureBoxChanged();
    // Makes up for a precacheNeighbours call that came before the size was known. The flag is
    // cleared first, so later size changes do not repeat it.
    if (m_neighboursWanted && !box.isEmpty()) {
        m_neighboursWanted = false;
        precacheNeighbours();
    }
}

QUrl ImageViewerViewModel::fittedSource(const QUrl& source, QSize box) const {
    // Without a known size the page gets no source, so nothing is decoded at a wrong size first.
    if (box.isEmpty() || source.isEmpty())
        return QUrl();
    return isViewerPictureUrl(source) ? viewerPictureUrl(source, box) : source;
}

QUrl ImageViewerViewModel::fullSource(const QUrl& source) const {
    // An empty size asks for the picture without fitting it to a box. A crop shown from memory is
    // already whole, so it has no larger source to offer.
    return isViewerPictureUrl(source) ? viewerPictureUrl(source, QSize()) : QUrl();
}

bool ImageViewerViewModel::needsFullPicture(qreal scale, int decodedWidth,
                                            int decodedHeight) const {
    // The gp:: prefix is required: inside the class the plain name finds this method and hides the
    // free function.
    return gp::needsFullPicture(scale, QSize(decodedWidth, decodedHeight), m_pictureBox);
}

void ImageViewerViewModel::precacheItem(const GalleryItem& item) {
    if (!m_services.precache)
        return;
    // The ticket can be null, as when the item's path cannot be built. A real one is kept, since
    // dropping it withdraws a request that has not begun.
    if (auto ticket = m_services.precache(item, m_pictureBox))
        m_precaching.push_back(std::move(ticket));
}

void ImageViewerViewModel::precacheAt(std::initializer_list<int> indexes) {
    // What the last page change asked for and has not begun is no longer a neighbour.
    m_precaching.clear();
    // Indexes past either end are skipped: on the first of five pages the neighbours -1 and 1
    // leave only 1.
    for (int index : indexes)
        if (index >= 0 && index < count())
            precacheItem(m_args->items[index]);
}

void ImageViewerViewModel::precacheNeighbours() {
    if (!m_services.precache)
        return;
    if (m_pictureBox.isEmpty()) {
        // Pictures cannot be fitted yet, so the wish is noted and setViewSize carries it out.
        m_neighboursWanted = true;
        return;
    }
    precacheAt({m_currentIndex - 1, m_currentIndex + 1});
}

void ImageViewerViewModel::pageChanged(int index) {
    // The view also reports pages that it was sent to from here. Those match the current index and
    // stop at this test, as do the resets it makes while a new list is being set.
    if (m_rebuilding || index < 0 || index >= count() || index == m_currentIndex)
        return;
    if (m_services.precache && !m_pictureBox.isEmpty()) {
        // Needs both the old and the new index, so it must run before m_currentIndex is
        // overwritten below.
        const QList<int> neighbours = precacheIndexes(m_currentIndex, index, count());
        m_precaching.clear();
        for (int neighbour : neighbours)
            precacheItem(m_args->items[neighbour]);
    }
    m_currentIndex = index;
    emit changed();
}

void ImageViewerViewModel::scaleChanged(qreal scale) {
    const bool still = !isZoomedScale(scale);
    // Scale reports can arrive many times during one gesture; listeners hear only when the picture
    // becomes zoomed or stops being so.
    if (still == m_swipeToClose && still == m_swipeEnabled)
        return;
    m_swipeToClose = still;
    m_swipeEnabled = still;
    emit changed();
}

void ImageViewerViewModel::pageAnimationFinished() {
    if (m_pageAnimation) {
        // The completion is copied and the member cleared before it is completed. The waiting
        // action may resume at once and start another animation, which a later reset would wipe
        // out.
        auto done = *m_pageAnimation;
        m_pageAnimation.reset();
        done.complete();
    }
}

bool ImageViewerViewModel::takesKey(int key, int modifiers) const {
    // Asks the same table as handleKey, so a key announced as taken is also the one acted on.
    return viewerKeyAction(key, Qt::KeyboardModifiers(modifiers), trashed()) !=
        ViewerKeyAction::none;
}

bool ImageViewerViewModel::handleKey(int key, int modifiers) {
    switch (viewerKeyAction(key, Qt::KeyboardModifiers(modifiers), trashed())) {
    case ViewerKeyAction::none:
        return false;
    case ViewerKeyAction::copy:
        copyToClipboard();
        break;
    case ViewerKeyAction::saveAs:
        saveAs();
        break;
    case ViewerKeyAction::showInfo:
        showInfo();
        break;
    case ViewerKeyAction::moveToTrash:
        moveToTrash();
        break;
    case ViewerKeyAction::deleteForGood:
        deleteForGood();
        break;
    case ViewerKeyAction::next:
        goToNextPage();
        break;
    case ViewerKeyAction::previous:
        goToPreviousPage();
        break;
    case ViewerKeyAction::close:
        closeViewer();
        break;
    }
    // True means that the key belongs to the viewer, even when its action had nothing to do, as
    // with the next key on the last page.
    return true;
}

void ImageViewerViewModel::chooseMenuEntry(int entry) {
    // A number outside the enum matches no case and does nothing.
    switch (ViewerMenuEntry(entry)) {
    case ViewerMenuEntry::copy:
        copyToClipboard();
        break;
    case ViewerMenuEntry::saveAs:
        saveAs();
        break;
    case ViewerMenuEntry::saveToGallery:
        saveToPhotoLibrary();
        break;
    case ViewerMenuEntry::fileInfo:
        showInfo();
        break;
    }
}

QObject* ImageViewerViewModel::newZoomController(QObject* owner) const {
    return new ZoomController(owner);
}

QVariantMap ImageViewerViewModel::imageLayout(qreal width, qreal height) const {
    const QSizeF window(width, height);
    const QMarginsF margins = viewerImageMargins(window);
    QVariantList rings;
    for (const ShadowRing& ring : viewerShadowRings(viewerShadowRadius(window)))
        rings << QVariantMap{{QStringLiteral("spread"), ring.spread},
                             {QStringLiteral("width"), ring.width},
                             {QStringLiteral("opacity"), ring.opacity}};
    return {{QStringLiteral("left"), margins.left()},
            {QStringLiteral("shadowRings"), rings},
            {QStringLiteral("top"), margins.top()},
            {QStringLiteral("right"), margins.right()},
            {QStringLiteral("bottom"), margins.bottom()},
            {QStringLiteral("shadow"), viewerShadowRadius(window)}};
}

bool ImageViewerViewModel::swipeCloses(qreal dy, qreal height) const {
    // Up and down count alike, and the distance must exceed a tenth of the height: at 1000 a drag
    // of 100 stays and 101 closes. The height test keeps a view without a size from closing at the
    // slightest move.
    return m_swipeToClose && height > 0 && std::abs(dy) > 0.1 * height;
}

void ImageViewerViewModel::goToPreviousPage() {
    if (hasPreviousPage())
        start(animateToPage(m_currentIndex - 1), "page back");
}

void ImageViewerViewModel::goToNextPage() {
    if (hasNextPage())
        start(animateToPage(m_currentIndex + 1), "page on");
}

void ImageViewerViewModel::closeViewer() {
    // Closes without a text, so the opener shows no notice.
    if (m_services.close)
        m_services.close(std::nullopt);
}

void ImageViewerViewModel::copyToClipboard() {
    start(copyImageToClipboard(), "copy");
}
void ImageViewerViewModel::saveAs() {
    start(saveImageAs(), "save as");
}
void ImageViewerViewModel::saveToPhotoLibrary() {
    start(saveImageToPhotoLibrary(), "save to the photo library");
}
void ImageViewerViewModel::share(qreal x, qreal y, qreal width, qreal height) {
    start(shareImage(QRectF(x, y, width, height)), "share");
}
void ImageViewerViewModel::moveToTrash() {
    start(moveToTrashInViewer(), "move to the trash");
}
void ImageViewerViewModel::restore() {
    start(restoreInViewer(), "restore");
}
void ImageViewerViewModel::deleteForGood() {
    start(deleteInViewer(), "delete");
}

void ImageViewerViewModel::showInfo() {
    // Not passed through start(), because the callback returns at once and runs its own task
    // detached.
    if (!m_args->items.isEmpty() && m_services.showImageInfo)
        m_services.showImageInfo(m_args->items[m_currentIndex]);
}

void ImageViewerViewModel::crop() {
    start(cropImage(), "crop");
}

void ImageViewerViewModel::start(QCoro::Task<> task, const char* what) {
    runDetached(std::move(task), QStringLiteral("The viewer's %1 failed").arg(QLatin1String(what)),
                QStringLiteral("ImageViewer"));
}

QCoro::Task<> ImageViewerViewModel::animateToPage(int index) {
    if (index < 0 || index >= count())
        co_return;
    // Without a view (or one that is not listening) there is nothing to wait for.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ImageViewerViewModel::animatePage))) {
        // The index moves directly here, as no view will report the new page.
        pageChanged(index);
        co_return;
    }
    // Ends the wait of an animation still running; its completion is about to be replaced, and its
    // action would otherwise never resume.
    pageAnimationFinished();
    SharedCompletion<> done;
    // Stored before the signal, since the view may report the end while the signal is still being
    // delivered. The local copy keeps the completion alive after the member is cleared.
    m_pageAnimation = done;
    emit animatePage(index);
    // The destructor also ends this wait, so a caller must check that the view model still exists
    // before using it afterwards.
    co_await done.wait();
}

void ImageViewerViewModel::jumpTo(int index) {
    const int bounded = std::clamp(index, 0, std::max(count() - 1, 0));
    // Set before the signal, so when the view reports this page back, pageChanged finds nothing
    // new.
    m_currentIndex = bounded;
    emit jumpToPage(bounded);
    emit changed();
}

void ImageViewerViewModel::rebuild() {
    // Done before any signal, as the getters index the list with it. If the last of three items
    // was removed, index 2 becomes 1.
    m_currentIndex = std::clamp(m_currentIndex, 0, std::max(count() - 1, 0));
    // A new list resets the page view to its first page on the way; that is no page change.
    m_rebuilding = true;
    emit pagesChanged();
    m_rebuilding = false;
    // Brings the view back to the current page after the reset caused by the new list.
    emit jumpToPage(m_currentIndex);
    emit changed();
}

void ImageViewerViewModel::showInfoNotice(const QString& text,
                                          std::optional<NoticeAction> action) {
    // This host belongs to the viewer and goes with it, so a text meant to outlast the viewer is
    // passed through the close callback instead.
    showInfoSnackBar(*m_notices, text, std::move(action), noticeMargin());
}

void ImageViewerViewModel::showErrorNotice(const QString& text) {
    showErrorSnackBar(*m_notices, text, std::nullopt, noticeMargin());
}

// Positions shift when items leave the list, so an action that has waited looks its item up again
// by id and must expect -1.
int ImageViewerViewModel::indexOfId(const QString& id) const {
    for (qsizetype i = 0; i < m_args->items.size(); ++i)
        if (m_args->items[i].id == id)
            return int(i);
    return -1;
}

} // namespace gp
