/*
 * Works out what the information sheet shows for one gallery item. The source is resolved from the
 * item and the saved devices before the model is built, while the size text arrives later from a
 * detached coroutine that reports through sizeTextChanged.
 */
#include "screens/viewer/image_info_view_model.h"

#include "foundation/async.h"
#include "foundation/i18n/device_type_label.h"
#include "gallery/viewer/viewer_texts.h"
#include "screens/devices/device_type_icon.h"

#include <QPointer>

namespace gp {

namespace {
// The model is held weakly because the sheet can be gone before the size has been read. The folder
// and item come by value, so they live in the coroutine and not in the caller.
QCoro::Task<> readSize(QPointer<ImageInfoViewModel> model, QString folder, GalleryItem item,
                       std::function<void(ImageInfoViewModel&, QString)> done) {
    const QString text = co_await imageSizeText(std::move(folder), std::move(item));
    if (model)
        done(*model, text);
}
} // namespace

ImageInfoSource imageInfoSource(const GalleryItem& item, const QList<FavoriteDevice>& favorites,
                                DeviceType ownType) {
    if (!item.fingerprint || !item.alias)
        return {deviceTypeLabel(DeviceType::thisDevice), deviceTypeIcon(ownType)};
    for (const FavoriteDevice& device : favorites)
        if (device.fingerprint == *item.fingerprint)
            return {device.displayName(), deviceTypeIcon(device.deviceType)};
    return {*item.alias, QStringLiteral("devices")};
}

ImageInfoViewModel::ImageInfoViewModel(GalleryItem item, ImageInfoSource source, QString dateText,
                                       bool desktop, QObject* parent)
    : QObject(parent), m_item(std::move(item)), m_source(std::move(source)),
      m_dateText(std::move(dateText)), m_desktop(desktop) {}

// In "a_10.06.00.png" the last dot is at index 10, so "a_10.06.00" is selected. Without a dot
// lastIndexOf answers -1, which becomes 0.
int ImageInfoViewModel::selectionEnd() const {
    // The extension's dot: the app's own names hold dots in their time ("..._10.06.00.png").
    return std::max<qsizetype>(0, m_item.fileName.lastIndexOf(QLatin1Char('.')));
}

void ImageInfoViewModel::loadSize(QString storageFolder) {
    // The write is passed in as a lambda because readSize, a free function, cannot reach the
    // private m_sizeText.
    runDetached(readSize(QPointer(this), std::move(storageFolder), m_item,
                         [](ImageInfoViewModel& model, QString text) {
                             model.m_sizeText = std::move(text);
                             emit model.sizeTextChanged();
                         }),
                QStringLiteral("Reading an image's size failed"), QStringLiteral("ImageViewer"));
}

} // namespace gp
