#pragma once
// Writes a crop into the gallery without ever writing over the image in place: the new bytes go
// to a hidden file beside it, which takes the image's place (or a free new name) only once it
// is complete and flushed; the item is stored by its id; only then does the old file go. Any
// failure leaves the file and the item as they were, and no temporary file.

#include "gallery/crop/crop_output.h"
#include "gallery/store/gallery_item.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace gp {

class GalleryNotifier;

// Called before each step of the file work: "encode" and "write" on the worker, "replace" (the
// rename into place) and "store" on the UI thread. A test throws from it to fail that step, or
// holds it to slow the crop down.
using CropStepHook = std::function<void(const QString& step)>;

struct CropJob {
    GalleryNotifier* gallery = nullptr;
    QString storageFolder;
    QString itemId;
    // The image's file as it is now.
    QString sourcePath;
    CropOutput output;
    // The cropped picture: RGBA bytes, rows from the top, no padding.
    QByteArray pixels;
    int width = 0;
    int height = 0;
    bool opaque = true;
    CropStepHook step;
};

// Encodes and writes the crop and stores its item with the new name (when renamed) and a
// version one higher. Answers the item as stored, or none when the item left the gallery
// meanwhile (then nothing of the crop remains). Throws AppError with the reason.
QCoro::Task<std::optional<GalleryItem>> writeCrop(CropJob job);

// Stores the gallery's current entry of the item (not an older copy) with the new file name, when
// given, and a version one higher. Answers it, or none when the item is no longer there.
QCoro::Task<std::optional<GalleryItem>> bumpItemVersion(GalleryNotifier& gallery, QString id,
                                                        std::optional<QString> newFileName);

} // namespace gp
