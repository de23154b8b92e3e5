#include "screens/viewer/image_viewer_view_model.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/device_type_label.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "foundation/models/enums.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_paths.h"
#include "gallery/viewer/viewer_gallery_actions.h"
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
Logger& viewerLog() {
    static Logger& log = Logger::get(QStringLiteral("ImageViewer"));
    return log;
}

QString menuText(ViewerMenuEntry entry) {
    const auto texts = currentTranslations();
    switch (entry) {
    case ViewerMenuEntry::copy:
        return texts->section18().copy();
    case ViewerMenuEntry::saveAs:
        return texts->section05().saveAs();
    case ViewerMenuEntry::saveToGallery:
        return texts->section05().saveToGallery();
    case ViewerMenuEntry::fileInfo:
        break;
    }
    return texts->section05().fileInfo();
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

ImageViewerViewModel::ImageViewerViewModel(ImageViewerArgs args, ImageViewerServices services,
                                           QObject* parent)
    : QObject(parent), m_args(std::make_shared<ImageViewerArgs>(std::move(args))),
      m_services(std::move(services)), m_notices(new NoticeHost(m_services.timers, this)) {
    const int last = int(m_args->items.size()) - 1;
    m_currentIndex = std::clamp(m_args->initialIndex, 0, std::max(last, 0));
}

ImageViewerViewModel::~ImageViewerViewModel() {
    // An action waiting for the page animation goes on without it.
    if (m_pageAnimation)
        m_pageAnimation->complete();
}

QVariantList ImageViewerViewModel::pages() const {
    QVariantList pages;
    for (const GalleryItem& item : m_args->items) {
        // Keyed by id and version: a cropped file shows afresh, and the URL carries no path.
        pages << QVariantMap{
            {QStringLiteral("itemId"), item.id},
            {QStringLiteral("source"), galleryImageUrl(item)},
            {QStringLiteral("tag"), m_args->sourceId.value_or(item.id)},
            {QStringLiteral("name"),
             currentTranslations()->section05().shownImage(QFileInfo(item.fileName).fileName())}};
    }
    return pages;
}

QString ImageViewerViewModel::title() const {
    if (m_args->items.isEmpty())
        return QString();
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
    return currentTranslations()->section05().shownImage(
        QFileInfo(m_args->items[m_currentIndex].fileName).fileName());
}

bool ImageViewerViewModel::trashed() const {
    return !m_args->items.isEmpty() && m_args->items[m_currentIndex].isInTrash();
}

QString ImageViewerViewModel::daysLeftText() const {
    if (!trashed())
        return QString();
    return currentTranslations()->section06().daysLeft(
        daysLeftInTrash(m_args->items[m_currentIndex], m_services.now()));
}

void ImageViewerViewModel::setPointerInside(bool inside) {
    if (inside == m_pointerInside)
        return;
    m_pointerInside = inside;
    emit changed();
}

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
    return galleryItemPath(m_services.storageFolder, m_args->items[m_currentIndex]);
}

void ImageViewerViewModel::precacheNeighbours() {
    if (!m_services.precache)
        return;
    for (int index : {m_currentIndex - 1, m_currentIndex + 1})
        if (index >= 0 && index < count())
            m_services.precache(m_args->items[index]);
}

void ImageViewerViewModel::pageChanged(int index) {
    if (m_rebuilding || index < 0 || index >= count() || index == m_currentIndex)
        return;
    if (m_services.precache)
        for (int neighbour : precacheIndexes(m_currentIndex, index, count()))
            m_services.precache(m_args->items[neighbour]);
    m_currentIndex = index;
    emit changed();
}

void ImageViewerViewModel::scaleChanged(qreal scale) {
    const bool still = !isZoomedScale(scale);
    if (still == m_swipeToClose && still == m_swipeEnabled)
        return;
    m_swipeToClose = still;
    m_swipeEnabled = still;
    emit changed();
}

void ImageViewerViewModel::pageAnimationFinished() {
    if (m_pageAnimation) {
        auto done = *m_pageAnimation;
        m_pageAnimation.reset();
        done.complete();
    }
}

bool ImageViewerViewModel::takesKey(int key, int modifiers) const {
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
    return true;
}

void ImageViewerViewModel::chooseMenuEntry(int entry) {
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
    return {{QStringLiteral("left"), margins.left()},
            {QStringLiteral("top"), margins.top()},
            {QStringLiteral("right"), margins.right()},
            {QStringLiteral("bottom"), margins.bottom()},
            {QStringLiteral("shadow"), viewerShadowRadius(window)}};
}

bool ImageViewerViewModel::swipeCloses(qreal dy, qreal height) const {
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
    if (!m_args->items.isEmpty() && m_services.showImageInfo)
        m_services.showImageInfo(m_args->items[m_currentIndex]);
}

void ImageViewerViewModel::crop() {
    if (m_args->items.isEmpty() || !m_services.cropImage)
        return;
    try {
        m_services.cropImage(currentPath());
    } catch (const std::exception& e) {
        showErrorNotice(errorText(e));
    }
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
        pageChanged(index);
        co_return;
    }
    pageAnimationFinished();
    SharedCompletion<> done;
    m_pageAnimation = done;
    emit animatePage(index);
    co_await done.wait();
}

void ImageViewerViewModel::jumpTo(int index) {
    const int bounded = std::clamp(index, 0, std::max(count() - 1, 0));
    m_currentIndex = bounded;
    emit jumpToPage(bounded);
    emit changed();
}

void ImageViewerViewModel::rebuild() {
    m_currentIndex = std::clamp(m_currentIndex, 0, std::max(count() - 1, 0));
    // A new list resets the page view to its first page on the way; that is no page change.
    m_rebuilding = true;
    emit pagesChanged();
    m_rebuilding = false;
    emit jumpToPage(m_currentIndex);
    emit changed();
}

void ImageViewerViewModel::showInfoNotice(const QString& text,
                                          std::optional<NoticeAction> action) {
    showInfoSnackBar(*m_notices, text, std::move(action), noticeMargin());
}

void ImageViewerViewModel::showErrorNotice(const QString& text) {
    showErrorSnackBar(*m_notices, text, std::nullopt, noticeMargin());
}

int ImageViewerViewModel::indexOfId(const QString& id) const {
    for (qsizetype i = 0; i < m_args->items.size(); ++i)
        if (m_args->items[i].id == id)
            return int(i);
    return -1;
}

QCoro::Task<> ImageViewerViewModel::copyImageToClipboard() {
    QPointer<ImageViewerViewModel> self(this);
    QString path;
    try {
        path = currentPath();
    } catch (const AppError&) {
    }
    // An if, not &&: g++ 12 miscompiles a co_await inside a conditional expression.
    bool copied = false;
    if (!path.isEmpty())
        copied = co_await askHostToCopyImage(m_services.host, path);
    if (!self)
        co_return;
    const auto texts = currentTranslations();
    if (copied)
        showInfoNotice(texts->section13().copiedToClipboard());
    else
        showErrorNotice(texts->section06().failedToCopy());
}

QCoro::Task<> ImageViewerViewModel::saveImageAs() {
    if (m_args->items.isEmpty() || !m_services.showSaveDialog)
        co_return;
    QPointer<ImageViewerViewModel> self(this);
    const GalleryItem item = m_args->items[m_currentIndex];
    std::optional<QString> target;
    try {
        const QString suggested = QFileInfo(item.fileName).fileName();
        target = co_await m_services.showSaveDialog(suggested);
    } catch (const std::exception& e) {
        if (self)
            showErrorNotice(errorText(e));
        co_return;
    }
    if (!self || !target || target->isEmpty())
        co_return;
    const QString saved = *target;
    try {
        saveImageCopy(galleryItemPath(m_services.storageFolder, item), saved,
                      m_services.saveProgress);
    } catch (const std::exception& e) {
        showErrorNotice(errorText(e));
        co_return;
    }
    const auto texts = currentTranslations();
    auto open = m_services.openFile;
    showInfoNotice(texts->section05().imageSaved(),
                   NoticeAction{texts->section02().open(), [open, saved] {
                                    if (open)
                                        runDetached(
                                            [](auto open, QString path) -> QCoro::Task<> {
                                                co_await open(path);
                                            }(open, saved),
                                            QStringLiteral("Opening a saved image failed"),
                                            QStringLiteral("ImageViewer"));
                                }});
}

QCoro::Task<> ImageViewerViewModel::saveImageToPhotoLibrary() {
    if (m_args->items.isEmpty() || !m_services.photoLibrary)
        co_return;
    QPointer<ImageViewerViewModel> self(this);
    const auto library = m_services.photoLibrary;
    const QString path = currentPath();
    try {
        const QString album = QString::fromLatin1(kPhotoAlbum);
        co_await library->saveImage(path, album);
    } catch (const PhotoLibrary::Failure& failure) {
        if (self)
            showErrorNotice(photoLibraryFailureText(failure.kind()));
        co_return;
    }
    if (self)
        showInfoNotice(currentTranslations()->section05().savedToSystemGallery());
}

QCoro::Task<> ImageViewerViewModel::shareImage(QRectF anchor) {
    if (m_args->items.isEmpty() || !m_services.share)
        co_return;
    QPointer<ImageViewerViewModel> self(this);
    try {
        const QString path = currentPath();
        co_await m_services.share(path, anchor);
    } catch (const std::exception& e) {
        if (self)
            showErrorNotice(errorText(e));
    }
}

QCoro::Task<> ImageViewerViewModel::moveToTrashInViewer() {
    return changeList(ListChange::trash);
}

QCoro::Task<> ImageViewerViewModel::restoreInViewer() {
    return changeList(ListChange::restore);
}

QCoro::Task<> ImageViewerViewModel::deleteInViewer() {
    return changeList(ListChange::remove);
}

QCoro::Task<> ImageViewerViewModel::applyListChange(ListChange change, QString id) {
    const int index = indexOfId(id);
    if (index < 0)
        throw AppError(QStringLiteral("The image is no longer in the viewer"));
    auto args = m_args;
    GalleryNotifier& gallery = *m_services.gallery;
    switch (change) {
    case ListChange::trash:
    case ListChange::restore: {
        const DateTime now = m_services.now();
        const bool restore = change == ListChange::restore;
        co_await setTrashedAt(gallery, *args, index, restore, now);
        break;
    }
    case ListChange::remove:
        co_await deleteItemForGood(gallery, *args, index);
        break;
    }
}

QCoro::Task<> ImageViewerViewModel::changeList(ListChange change) {
    // One at a time: a held Delete would otherwise trash, by an index that the first trash
    // shifted, an image the user never saw.
    if (m_listActionRunning || m_args->items.isEmpty() || !m_services.gallery)
        co_return;
    m_listActionRunning = true;
    QPointer<ImageViewerViewModel> self(this);
    auto args = m_args;
    const int start = m_currentIndex;
    const QString id = args->items[start].id;
    const QString fileName = QFileInfo(args->items[start].fileName).fileName();
    const auto texts = currentTranslations();
    struct Release {
        QPointer<ImageViewerViewModel> self;
        ~Release() {
            if (self)
                self->m_listActionRunning = false;
        }
    } release{self};

    if (change == ListChange::remove) {
        std::optional<bool> yes;
        const QString title = texts->section06().deletePermanentlyQuestion();
        const QString message = texts->section18().deleteFile(fileName);
        if (m_services.confirm)
            yes = co_await m_services.confirm(title, message);
        if (!self || !yes || !*yes)
            co_return;
    }

    QString done;
    switch (change) {
    case ListChange::trash:
        done = texts->section13().movedToTrash();
        break;
    case ListChange::restore:
        done = texts->section06().section06D().restored();
        break;
    case ListChange::remove:
        done = texts->section13().deletedPermanently();
        break;
    }

    const int size = int(args->items.size());
    const bool nextExists = start < size - 1;
    const bool only = size == 1;
    try {
        if (nextExists) {
            co_await animateToPage(start + 1);
            if (!self)
                co_return;
        } else if (!only) {
            co_await animateToPage(start - 1);
            if (!self)
                co_return;
        }
        co_await applyListChange(change, id);
    } catch (const std::exception& e) {
        // Nothing may escape to the view: the list stays as it was, and the image stays shown.
        if (!self)
            co_return;
        viewerLog().warning(QStringLiteral("Changing the gallery from the viewer failed"), errorText(e));
        const int back = indexOfId(id);
        if (back >= 0)
            jumpTo(back);
        showErrorNotice(errorText(e));
        co_return;
    }
    if (!self)
        co_return;

    if (only) {
        if (m_services.close)
            m_services.close(done);
        co_return;
    }
    rebuild();
    if (nextExists)
        jumpTo(start);
    if (change != ListChange::trash) {
        showInfoNotice(done);
        co_return;
    }
    // One turn later, so the page change has been drawn before the notice covers it.
    co_await delayMillis(0);
    if (!self)
        co_return;
    const bool jumpToLast = !nextExists;
    showInfoNotice(done, NoticeAction{texts->section13().undo(), [self, jumpToLast] {
                                          if (self)
                                              self->start(self->undoTrash(jumpToLast), "undo");
                                      }});
}

QCoro::Task<> ImageViewerViewModel::undoTrash(bool jumpToLast) {
    if (m_listActionRunning || !m_services.gallery)
        co_return;
    m_listActionRunning = true;
    QPointer<ImageViewerViewModel> self(this);
    auto args = m_args;
    int index = -2;
    try {
        index = co_await undoTrashInViewer(*m_services.gallery, *args);
    } catch (const std::exception& e) {
        if (self) {
            m_listActionRunning = false;
            showErrorNotice(errorText(e));
        }
        co_return;
    }
    if (!self)
        co_return;
    m_listActionRunning = false;
    if (index < 0)
        co_return;
    rebuild();
    if (jumpToLast)
        jumpTo(count() - 1);
    co_await delayMillis(0);
    if (!self)
        co_return;
    co_await animateToPage(index);
    if (!self)
        co_return;
    showInfoNotice(currentTranslations()->section06().section06D().restored());
}

} // namespace gp
