/*
 * Reduces a share to its non-empty paths, hands them to the gallery as one action, and tells the
 * user and switches the tab only once that action has finished.
 */
#include "gallery/import/shared_media.h"

#include "foundation/i18n/locale_settings.h"
#include "foundation/models/enums.h"
#include "foundation/utils/platform.h"
#include "gallery/store/gallery_notifier.h"
#include "texts/translations.h"

namespace gp {

QString imagesAddedText(int count) {
    const auto texts = currentTranslations();
    return count == 1 ? texts->notices().imageAdded() : texts->notices().imagesAdded(count);
}

QCoro::Task<bool> importSharedMedia(SharedMedia media, SharedMediaSteps steps) {
    QStringList paths;
    for (const auto& path : media.attachmentPaths)
        if (path && !path->isEmpty())
            paths << *path;
    if (paths.isEmpty())
        co_return false;
    AddFilesToGalleryAction add{steps.storageFolder, paths, !isDesktop()};
    co_await steps.gallery->dispatch(std::move(add));
    // Asked after the await, since the navigator may have gone in the meantime; the answer is true
    // either way.
    if (steps.isMounted()) {
        steps.showInfo(imagesAddedText(int(paths.size())));
        steps.selectHomeTab(static_cast<int>(HomeTab::gallery));
    }
    co_return true;
}

} // namespace gp
