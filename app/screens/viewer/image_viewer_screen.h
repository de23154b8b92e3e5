#pragma once
// Opening the image viewer: the one entry for the gallery's tiles, this device's captures and
// received screenshots. The viewer is a full-window popup route on the root navigator; when it
// closes with a text (its last image was trashed, restored or deleted), the opener shows it.

#include "foundation/providers/provider_container.h"
#include "gallery/viewer/image_viewer_args.h"
#include "screens/viewer/image_viewer_view_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace gp {

class Navigator;
class NoticeHost;

// The running app's services for a viewer on `navigator`.
ImageViewerServices imageViewerServices(ProviderContainer& container, Navigator& navigator);

// The file information sheet of `item` on `navigator`.
QCoro::Task<> showImageInfo(ProviderContainer& container, QPointer<Navigator> navigator,
                            GalleryItem item);

// Opens the viewer with `args` and completes when it is closed. Nothing shows when the
// navigator has gone; a text it closes with is shown on `notices` while they exist.
QCoro::Task<> openImageViewer(ProviderContainer& container, QPointer<Navigator> navigator,
                              QPointer<NoticeHost> notices, ImageViewerArgs args);

} // namespace gp
