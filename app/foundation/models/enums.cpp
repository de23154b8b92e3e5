/*
 * Maps routes to request paths and file names to broad file types. The type comes from the name's
 * extension alone; the file's contents are not read.
 */
#include "foundation/models/enums.h"

#include <QStringList>

namespace gp {

// Paths are spelled out because they can differ from the enumerator's name: preUpload is served as
// "pre-upload".
QString apiRoutePath(ApiRoute route) {
    switch (route) {
    case ApiRoute::info:
        return QStringLiteral("/corvane/remote/info");
    case ApiRoute::hello:
        return QStringLiteral("/corvane/remote/hello");
    case ApiRoute::pair:
        return QStringLiteral("/corvane/remote/pair");
    case ApiRoute::notify:
        return QStringLiteral("/corvane/remote/notify");
    case ApiRoute::capture:
        return QStringLiteral("/corvane/remote/capture");
    case ApiRoute::preUpload:
        return QStringLiteral("/corvane/remote/pre-upload");
    case ApiRoute::upload:
        return QStringLiteral("/corvane/remote/upload");
    case ApiRoute::show:
        return QStringLiteral("/corvane/remote/show");
    }
    // Reached only by a value outside the enumeration, which gets an empty path.
    return {};
}

QString fileExtensionOf(const QString& fileName) {
    const auto dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // "a.tar.gz" gives "gz", ".profile" gives "profile", and a trailing dot gives an empty text.
    return fileName.mid(dot + 1).toLower();
}

FileType fileTypeFromName(const QString& fileName) {
    const QString ext = fileExtensionOf(fileName);
    // The lists hold lower case because the extension arrives lower-cased, so "Photo.JPG" counts
    // as an image. A name without a dot falls through to other.
    static const QStringList images{"bmp", "jpg",  "jpeg", "heic", "png",
                                    "gif", "webp", "tif",  "tiff"};
    static const QStringList videos{"mp4", "mov"};
    static const QStringList audios{"mp3", "wav", "m4a", "ogg", "wma", "aac", "flac"};
    if (images.contains(ext))
        return FileType::image;
    if (videos.contains(ext))
        return FileType::video;
    if (audios.contains(ext))
        return FileType::audio;
    if (ext == QLatin1String("pdf"))
        return FileType::pdf;
    if (ext == QLatin1String("txt"))
        return FileType::text;
    if (ext == QLatin1String("apk"))
        return FileType::apk;
    return FileType::other;
}

} // namespace gp
