#include "screens/viewer/image_viewer_view_model.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"
#include "gallery/crop/crop_output.h"
#include "gallery/crop/transparency.h"
#include "gallery/images/gallery_image_provider.h"
#include "gallery/store/gallery_paths.h"

// The viewer's crop: the overlay on the decoded picture, the cropped picture shown with the
// spinner while the file is written, then the item stored and its page shown afresh.

namespace gp {

namespace {
Logger& cropLog() {
    return Logger::get(QStringLiteral("ImageViewer"));
}
} // namespace

bool ImageViewerViewModel::busy() const {
    return !m_busyId.isEmpty() && !m_args->items.isEmpty() &&
        m_args->items[m_currentIndex].id == m_busyId;
}

int ImageViewerViewModel::busyIndex() const {
    return m_busyId.isEmpty() ? -1 : indexOfId(m_busyId);
}

void ImageViewerViewModel::showCroppedPicture(int index, const QString& id,
                                              const QImage& picture) {
    if (index >= 0)
        m_args->decodedImages[index] = picture;
    m_decodedPictures.insert(id, std::make_shared<DecodedImageHandle>(picture));
    m_busyId = id;
    rebuild();
}

void ImageViewerViewModel::endCrop(const QString& id) {
    m_croppingId.clear();
    if (m_busyId != id)
        return;
    m_busyId.clear();
    m_decodedPictures.remove(id);
    // One crop runs at a time, so every picture shown in place of a file is this crop's,
    // wherever its page has moved since.
    m_args->decodedImages.clear();
    rebuild();
}

QCoro::Task<> ImageViewerViewModel::cropImage() {
    // One crop at a time, and none while the list changes or for an image in the trash.
    if (m_args->items.isEmpty() || !m_services.openCropper || !m_services.gallery || trashed() ||
        !m_croppingId.isEmpty() || m_listActionRunning)
        co_return;
    QPointer<ImageViewerViewModel> self(this);
    const GalleryItem item = m_args->items[m_currentIndex];
    QString path;
    try {
        path = currentPath();
    } catch (const std::exception& e) {
        showErrorNotice(errorText(e));
        co_return;
    }
    const CropOutput output = cropOutputFor(item.fileName);
    m_croppingId = item.id;
    struct Release {
        QPointer<ImageViewerViewModel> self;
        QString id;
        ~Release() {
            if (self)
                self->endCrop(id);
        }
    } release{self, item.id};
    // What the crop needs once it runs, kept here: it goes on if the viewer closes meanwhile.
    GalleryNotifier* gallery = m_services.gallery;
    const QString storageFolder = m_services.storageFolder;
    const auto cache = m_services.imageCache;
    const CropStepHook step = m_services.cropStep;
    const auto precache = m_services.precache;

    // Only a PNG may keep an alpha channel; the test runs while the user crops.
    std::optional<BackgroundJob<bool>> transparency;
    if (output.format == CropFormat::png)
        transparency.emplace(startTransparencyTest(path));

    std::function<DecodedImage()> decode = [path] { return decodeImageFile(path, 0); };
    const DecodedImage decoded = co_await runInBackground(std::move(decode));
    if (!self)
        co_return;
    if (decoded.image.isNull()) {
        cropLog().warning(QStringLiteral("The image to crop could not be decoded"), decoded.error);
        showErrorNotice(decoded.error);
        co_return;
    }
    const QString tag = currentPageTag();
    const std::optional<QRect> chosen = co_await m_services.openCropper(decoded.image, tag);
    if (!self || !chosen)
        co_return;
    const QImage cropped = decoded.image.copy(*chosen).convertToFormat(QImage::Format_RGBA8888);
    if (cropped.isNull())
        co_return;
    showCroppedPicture(indexOfId(item.id), item.id, cropped);

    std::optional<GalleryItem> stored;
    try {
        bool transparent = false;
        if (transparency)
            transparent = co_await transparency->result();
        CropJob job;
        job.gallery = gallery;
        job.storageFolder = storageFolder;
        job.itemId = item.id;
        job.sourcePath = path;
        job.output = output;
        // Rows of RGBA8888 are four bytes a pixel with no padding.
        job.pixels = QByteArray(reinterpret_cast<const char*>(cropped.constBits()),
                                cropped.sizeInBytes());
        job.width = cropped.width();
        job.height = cropped.height();
        job.opaque = !transparent;
        job.step = step;
        stored = co_await writeCrop(std::move(job));
    } catch (const std::exception& e) {
        cropLog().warning(QStringLiteral("The crop could not be written"), errorText(e));
        if (self)
            showErrorNotice(errorText(e));
        co_return;
    }
    // The file changed: no decoded picture of the old one may show again.
    if (cache)
        cache->removeWithPrefix(QString());
    if (!self)
        co_return;
    if (stored && precache && !m_pictureBox.isEmpty())
        m_precaching.push_back(precache(*stored, m_pictureBox));
    const int at = indexOfId(item.id);
    if (at < 0)
        co_return;
    if (stored) {
        m_args->items[at] = *stored;
        co_return;
    }
    // The item left the gallery while its crop was written: it leaves the viewer too.
    if (count() == 1) {
        if (m_services.close)
            m_services.close(std::nullopt);
        co_return;
    }
    m_args->items.removeAt(at);
}

} // namespace gp
