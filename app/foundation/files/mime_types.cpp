/*
 * Finds a file's media type from its name alone, without opening the file. The text after the last
 * dot is lower-cased and looked up in a hash that is built once and then shared by later calls. A
 * name without a dot or with an extension outside the table gets the general binary type, so the
 * answer is never empty.
 */
#include "foundation/files/mime_types.h"

#include <QHash>

namespace gp {

namespace {

// A fixed table rather than the system's database, so every machine names a file alike.
const QHash<QString, QString>& extensionTable() {
    // Built on the first call and kept until the program ends. Keys are written in lower case and
    // without the dot, because the lookup lower-cases the extension first; a key with a capital
    // letter would never be found. Several extensions may share one type (jpg, jpeg and jpe), so
    // the table cannot be read backwards to get one extension for a type.
    static const QHash<QString, QString> table = {
        // images
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"webp", "image/webp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"svg", "image/svg+xml"},
        {"ico", "image/vnd.microsoft.icon"},
        {"heic", "image/heic"},
        {"heif", "image/heif"},
        {"avif", "image/avif"},
        {"jxl", "image/jxl"},
        // video
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mov", "video/quicktime"},
        {"avi", "video/x-msvideo"},
        {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},
        {"mpeg", "video/mpeg"},
        {"mpg", "video/mpeg"},
        {"3gp", "video/3gpp"},
        {"wmv", "video/x-ms-wmv"},
        // audio
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"aac", "audio/aac"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"},
        {"opus", "audio/opus"},
        {"flac", "audio/flac"},
        {"mid", "audio/midi"},
        {"midi", "audio/midi"},
        {"weba", "audio/webm"},
        // text
        {"txt", "text/plain"},
        {"text", "text/plain"},
        {"log", "text/plain"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"md", "text/markdown"},
        {"xml", "application/xml"},
        {"js", "text/javascript"},
        {"json", "application/json"},
        {"ics", "text/calendar"},
        {"vcf", "text/vcard"},
        {"rtf", "application/rtf"},
        // documents and archives
        {"pdf", "application/pdf"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"odt", "application/vnd.oasis.opendocument.text"},
        {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
        {"odp", "application/vnd.oasis.opendocument.presentation"},
        {"epub", "application/epub+zip"},
        {"zip", "application/zip"},
        {"gz", "application/gzip"},
        {"tar", "application/x-tar"},
        {"7z", "application/x-7z-compressed"},
        {"rar", "application/vnd.rar"},
        {"apk", "application/vnd.android.package-archive"},
        {"dmg", "application/x-apple-diskimage"},
        {"wasm", "application/wasm"},
        // fonts
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
    };
    return table;
}

} // namespace

QString mimeTypeOfFileName(const QString& fileName) {
    // Only the last dot counts: "backup.tar.gz" is looked up as "gz" and gives application/gzip.
    // Without a dot this is -1.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // For "Photo.JPG" the dot is at 5, so mid(6) gives "JPG" and the key is "jpg". A name that
        // ends in a dot gives an empty key, which the table does not hold.
        const auto it = extensionTable().constFind(fileName.mid(dot + 1).toLower());
        if (it != extensionTable().constEnd())
            return *it;
    }
    return QStringLiteral("application/octet-stream");
}

} // namespace gp
