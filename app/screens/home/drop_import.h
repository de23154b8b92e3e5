#pragma once
// The gallery import of a drop on the home page: the images the dropped URIs hold are copied
// into the gallery, the user is told how many, and the gallery tab comes to the front.

#include "gallery/import/dropped_files.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>

namespace gp {

class GalleryNotifier;

struct DropImportSteps {
    GalleryNotifier* gallery = nullptr;
    std::function<QString()> storageFolder;
    // The home page is mounted: its view model lives.
    std::function<bool()> isMounted;
    std::function<void(QString)> showInfo;
    std::function<void(QString)> showError;
    // Closes every route above the home.
    std::function<void()> popToFirstRoute;
    std::function<void(int)> selectHomeTab;
    // The gallery's filter goes back to all images, so that it shows what the drop adds (a
    // remembered trash or device filter would hide it).
    std::function<void()> showAllImages;
    DropListingLimits limits;
};

// Never fails: what goes wrong is logged under "HomePage" and, while the page is mounted,
// shown as "Failed to add images to Gallery".
QCoro::Task<> importDroppedPaths(DropImportSteps steps, QStringList uris);

} // namespace gp
