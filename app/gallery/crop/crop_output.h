#pragma once
// What a crop writes: PNG and JPEG files keep their name and format, every other image becomes
// a JPEG with the extension "jpg"; and the encoder that turns the cropped pixels into that
// file's bytes.

#include <QByteArray>
#include <QString>

#include <optional>

namespace gp {

enum class CropFormat { png, jpeg };

struct CropOutput {
    CropFormat format = CropFormat::jpeg;
    // The name the crop asks for: the file's own, or its base name with ".jpg".
    QString fileName;
    bool renamed = false;
};

// `fileName` may hold folders ("sub/a.webp" becomes "sub/a.jpg").
CropOutput cropOutputFor(const QString& fileName);

// The picture's RGBA bytes (rows from the top, no padding) through an in-memory BMP to a PNG,
// or a JPEG at quality 90, at its own size and without EXIF data. `opaque` sets every alpha to
// full first. None when the encoder gives no bytes.
std::optional<QByteArray> encodeCroppedImage(const QByteArray& pixels, int width, int height,
                                             bool opaque, CropFormat format);

} // namespace gp
