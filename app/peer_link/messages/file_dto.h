#pragma once
// The descriptor of one file in a transfer session, with its hand-written JSON form: the file
// type travels as a MIME type taken from the name, and absent optional values leave their key out.

#include "foundation/models/enums.h"
#include "foundation/models/json_mapping.h"

namespace gp {

struct FileDto {
    QString id;
    QString fileName;
    qint64 size = 0;
    FileType fileType = FileType::other;
    std::optional<QString> hash;
    std::optional<QString> preview;
    std::optional<qint64> timestamp; // milliseconds since the Unix epoch
    std::optional<QString> fingerprint;
    std::optional<QString> alias;

    // Where the image came from and when does not make two descriptors different.
    bool operator==(const FileDto& other) const {
        return id == other.id && fileName == other.fileName && size == other.size &&
               fileType == other.fileType && hash == other.hash && preview == other.preview;
    }
};

// MIME type or FileType name to FileType; anything unknown is other.
FileType fileTypeFromMime(const QString& text);

Json fileDtoToJson(const FileDto& dto);
FileDto fileDtoFromJson(const Json& map);

template <> struct JsonCodec<FileDto> {
    static Json toJson(const FileDto& v) { return fileDtoToJson(v); }
    static FileDto fromJson(const Json& j) { return fileDtoFromJson(j); }
    static QString toText(const FileDto& v);
};

// Consistent with ==: only the compared fields count.
std::size_t hashValue(const FileDto& dto);

} // namespace gp
