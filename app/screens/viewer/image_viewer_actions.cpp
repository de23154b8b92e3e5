/*
 * Runs the viewer's commands on the current image as coroutines: copying, saving, sharing, and
 * trashing, restoring or deleting it. They await a service and then check a weak pointer before
 * touching the model again, since the viewer can close during a wait. The three list changes share
 * changeList, which turns the page first, applies the change by id and then rebuilds the pages,
 * while undoTrash brings a trashed image back from the notice's button. Both respect
 * m_listActionRunning, so neither starts while the other holds it.
 */
#include "screens/viewer/image_viewer_view_model.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "gallery/store/gallery_paths.h"
#include "gallery/viewer/viewer_gallery_actions.h"
#include "texts/translations.h"

#include <QFileInfo>

// The viewer's actions on the image shown; the state and the view's reports are in
// image_viewer_view_model.cpp.

namespace gp {

namespace {
// A coroutine of its own: what it needs lives in its parameters, not in a lambda's captures.
QCoro::Task<> openSavedFile(std::function<QCoro::Task<int>(QString)> open, QString path) {
    co_await open(path);
}

Logger& viewerLog() {
    return Logger::get(QStringLiteral("ImageViewer"));
}
} // namespace

QCoro::Task<> ImageViewerViewModel::copyImageToClipboard() {
    QPointer<ImageViewerViewModel> self(this);
    QString path;
    try {
        path = currentPath();
    } catch (const AppError& e) {
        // Nothing to copy: the notice below says the copy failed.
        viewerLog().warning(QStringLiteral("Copying the image failed"), e.message());
    }
    // g++ 12 [conditional-await]
    bool copied = false;
    // An empty path means currentPath threw above; the host is then not asked and copied stays
    // false, which leads to the failure notice.
    if (!path.isEmpty())
        copied = co_await askHostToCopyImage(m_services.host, path);
    if (!self)
        co_return;
    const auto texts = currentTranslations();
    if (copied)
        showInfoNotice(texts->notices().copiedToClipboard());
    else
        showErrorNotice(texts->gallery().failedToCopy());
}

QCoro::Task<> ImageViewerViewModel::saveImageAs() {
    if (m_args->items.isEmpty() || !m_services.showSaveDialog)
        co_return;
    QPointer<ImageViewerViewModel> self(this);
    // Copied before the dialog opens: the current index may point at another image by the time the
    // user has picked a target.
    const GalleryItem item = m_args->items[m_currentIndex];
    std::optional<QString> target;
    try {
        // Only the last part of the name is suggested, so "sub/a.png" is offered as "a.png".
        const QString suggested = QFileInfo(item.fileName).fileName();
        target = co_await m_services.showSaveDialog(suggested);
    } catch (const std::exception& e) {
        if (self)
            showErrorNotice(errorText(e));
        co_return;
    }
    // Cancelled: nothing to say. A chosen but empty path is a save that cannot happen, and the
    // copy below says why.
    if (!self || !target)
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
    // The notice's button can be pressed after the viewer is gone, so its action holds copies of
    // the opener and the path and never touches the model.
    auto open = m_services.openFile;
    showInfoNotice(texts->imageViewer().imageSaved(),
                   NoticeAction{texts->captureTab().open(), [open, saved] {
                                    if (open)
                                        runDetached(openSavedFile(open, saved),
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
        showInfoNotice(currentTranslations()->imageViewer().savedToSystemGallery());
}

QCoro::Task<> ImageViewerViewModel::shareImage(QRectF anchor) {
    if (m_args->items.isEmpty() || !m_services.share)
        co_return;
    QPointer<ImageViewerViewModel> self(this);
    // Only copied leads to a notice below; success and dismissed both end silently.
    ShareOutcome outcome = ShareOutcome::dismissed;
    try {
        const QString path = currentPath();
        auto shared = m_services.share(path, anchor);
        outcome = co_await std::move(shared);
    } catch (const std::exception& e) {
        if (self)
            showErrorNotice(errorText(e));
        co_return;
    }
    if (self && outcome == ShareOutcome::copied)
        showInfoNotice(currentTranslations()->notices().copiedToClipboard());
}

// This and the two functions below are not coroutines themselves: they hand changeList's task
// straight to the caller, who awaits or starts it.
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
    // Looked up again by id, because the list may have changed during the confirmation or the page
    // animation. A missing image throws, and changeList's catch turns that into a notice.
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
    // The item whose crop is being written keeps its place until the crop is done.
    if (isCropping(m_args->items[m_currentIndex].id))
        co_return;
    m_listActionRunning = true;
    QPointer<ImageViewerViewModel> self(this);
    auto args = m_args;
    const int start = m_currentIndex;
    const QString id = args->items[start].id;
    const QString fileName = QFileInfo(args->items[start].fileName).fileName();
    const auto texts = currentTranslations();
    // Clears the running flag on each way out after this point, early returns and exceptions
    // included. It goes through the weak pointer because the coroutine may end after the model has
    // been destroyed.
    struct Release {
        QPointer<ImageViewerViewModel> self;
        ~Release() {
            if (self)
                self->m_listActionRunning = false;
        }
    } release{self};

    if (change == ListChange::remove) {
        // Stays empty when there is no confirm service, and that counts as a refusal: nothing is
        // deleted for good without an explicit yes.
        std::optional<bool> yes;
        const QString title = texts->gallery().deletePermanentlyQuestion();
        const QString message = texts->common().deleteFile(fileName);
        if (m_services.confirm)
            yes = co_await m_services.confirm(title, message);
        if (!self || !yes || !*yes)
            co_return;
    }

    QString done;
    switch (change) {
    case ListChange::trash:
        done = texts->notices().movedToTrash();
        break;
    case ListChange::restore:
        done = texts->gallery().viewerActions().restored();
        break;
    case ListChange::remove:
        done = texts->notices().deletedPermanently();
        break;
    }

    // Taken before the change, because these three values describe the list as the user saw it and
    // are still needed after the item has left it.
    const int size = int(args->items.size());
    const bool nextExists = start < size - 1;
    const bool only = size == 1;
    try {
        // The page turns to a neighbour before the item goes, so the image shown is not pulled
        // away. The next one is preferred; the last image falls back to the previous one, and a
        // single image has no page to turn to.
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
        // The animation may already have moved to the neighbour, so the view returns to the image
        // whose change failed. The id finds it even if its index moved; when it is no longer
        // listed, the page stays where it is.
        const int back = indexOfId(id);
        if (back >= 0)
            jumpTo(back);
        showErrorNotice(errorText(e));
        co_return;
    }
    if (!self)
        co_return;

    // No image is left to show, so the viewer closes and passes the text on to close instead of
    // showing a notice itself.
    if (only) {
        if (m_services.close)
            m_services.close(done);
        co_return;
    }
    rebuild();
    // Removing an item shifts the later ones down by one. With A, B, C and B trashed, the
    // animation went to C at index 2; after the rebuild C is at index 1, which is start. When the
    // last image goes, the previous one keeps its index and no jump is needed.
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
    // Undoing the trash of a last image has to jump to the list's new end, so that case is
    // remembered for the button. By the time it is pressed the model may be gone, hence the weak
    // pointer in the action.
    const bool jumpToLast = !nextExists;
    showInfoNotice(done, NoticeAction{texts->notices().undo(), [self, jumpToLast] {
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
        // The flag is cleared by hand in this function, so this path must do it too, or later list
        // changes would be refused.
        if (self) {
            m_listActionRunning = false;
            showErrorNotice(errorText(e));
        }
        co_return;
    }
    if (!self)
        co_return;
    // Released once the store is done, before the rebuild and the animation, whereas changeList
    // holds it until it ends.
    m_listActionRunning = false;
    // A negative index means there is no page to return to, so the undo ends without a notice.
    if (index < 0)
        co_return;
    rebuild();
    // The rebuild comes first so that count() includes the restored image. With three images and
    // the last trashed, the second was on show; now count() is 3 and the jump goes to index 2.
    if (jumpToLast)
        jumpTo(count() - 1);
    // Gives the event loop one turn between the rebuild and the animation to the restored image.
    co_await delayMillis(0);
    if (!self)
        co_return;
    co_await animateToPage(index);
    if (!self)
        co_return;
    showInfoNotice(currentTranslations()->gallery().viewerActions().restored());
}

} // namespace gp
