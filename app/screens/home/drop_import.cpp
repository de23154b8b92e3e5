#include "screens/home/drop_import.h"

#include "foundation/app_error.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "gallery/import/shared_media.h"
#include "gallery/store/gallery_notifier.h"
#include "screens/home/home_tab.h"
#include "texts/translations.h"

namespace gp {

QCoro::Task<> importDroppedPaths(DropImportSteps steps, QStringList uris) {
    const Logger& log = Logger::get(QStringLiteral("HomePage"));
    const QString failed = currentTranslations()->notices().failedToAddImages();
    const QStringList paths = co_await collectDroppedImages(std::move(uris), steps.limits);
    if (!steps.isMounted())
        co_return;
    if (paths.isEmpty()) {
        steps.showError(failed);
        co_return;
    }
    // Before the add: a gallery page on screen rebuilds with it and shows the new images.
    if (steps.showAllImages)
        steps.showAllImages();
    std::optional<QString> failure;
    try {
        AddFilesToGalleryAction add{steps.storageFolder(), paths, false};
        co_await steps.gallery->dispatch(std::move(add));
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (failure) {
        log.warning(QStringLiteral("Could not add dropped images to the gallery"), *failure);
        if (steps.isMounted())
            steps.showError(failed);
        co_return;
    }
    if (!steps.isMounted())
        co_return;
    // The count is that of the files collected, whether or not each one could be copied.
    steps.showInfo(imagesAddedText(int(paths.size())));
    steps.popToFirstRoute();
    steps.selectHomeTab(static_cast<int>(HomeTab::gallery));
}

} // namespace gp
