#include "peer_link/messages/file_dto.h"

#include "foundation/files/mime_types.h"

namespace gp {

FileType fileTypeFromMime(const QString& text) {
    if (!text.contains(QLatin1Char('/')))
        return fileTypeFromJson(text);
    if (text.startsWith(QLatin1String("image/")))
        return FileType::image;
    if (text.startsWith(QLatin1String("video/")))
        return FileType::video;
    if (text.startsWith(QLatin1String("audio/")))
        return FileType::audio;
    if (text == QLatin1String("application/pdf"))
        return FileType::pdf;
    if (text.startsWith(QLatin1String("text/")))
        return FileType::text;
    if (text == QLatin1String("application/vnd.android.package-archive"))
        return FileType::apk;
    return FileType::other;
}

Json fileDtoToJson(const FileDto& dto) {
    Json o = Json::object();
    o["id"] = toJson(dto.id);
    o["fileName"] = toJson(dto.fileName);
    o["size"] = dto.size;
    o["fileType"] = toJson(mimeTypeOf(dto));
    const auto optional = [&o](const char* key, const auto& value) {
        if (value)
            o[key] = toJson(*value);
    };
    optional("hash", dto.hash);
    optional("preview", dto.preview);
    optional("timestamp", dto.timestamp);
    optional("fingerprint", dto.fingerprint);
    optional("alias", dto.alias);
    return o;
}

namespace {
template <class T> T required(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        throw MappingError(
            QStringLiteral("FileDto: missing required key \"%1\"").arg(QLatin1String(key)));
    try {
        return fromJson<T>(*it);
    } catch (const MappingError& e) {
        throw MappingError(QStringLiteral("FileDto.%1: %2").arg(QLatin1String(key), e.message()));
    }
}

template <class T> std::optional<T> optionalField(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    return required<T>(map, key);
}

// A peer's time beyond what a date holds is no time: the receiver takes its own instead.
std::optional<qint64> timestampField(const Json& map) {
    const auto it = map.find("timestamp");
    if (it != map.end() && it->is_number_unsigned() &&
        it->get<std::uint64_t>() > std::uint64_t(DateTime::kMaxMSecsSinceEpoch))
        return std::nullopt;
    const auto value = optionalField<qint64>(map, "timestamp");
    if (value &&
        (*value < -DateTime::kMaxMSecsSinceEpoch || *value > DateTime::kMaxMSecsSinceEpoch))
        return std::nullopt;
    return value;
}
} // namespace

FileDto fileDtoFromJson(const Json& map) {
    if (!map.is_object())
        throw MappingError(QStringLiteral("Expected a map for FileDto"));
    FileDto dto;
    dto.fileType = fileTypeFromMime(required<QString>(map, "fileType"));
    dto.id = required<QString>(map, "id");
    dto.fileName = required<QString>(map, "fileName");
    dto.size = required<qint64>(map, "size");
    dto.hash = optionalField<QString>(map, "hash");
    dto.preview = optionalField<QString>(map, "preview");
    dto.timestamp = timestampField(map);
    // Fingerprints are compared and looked up as lower-case hexadecimal everywhere.
    if (const auto fingerprint = optionalField<QString>(map, "fingerprint"))
        dto.fingerprint = fingerprint->toLower();
    dto.alias = optionalField<QString>(map, "alias");
    return dto;
}

QString JsonCodec<FileDto>::toText(const FileDto& v) {
    return QStringLiteral("FileDto(id: %1, fileName: %2, size: %3, fileType: %4, hash: %5, "
                          "preview: %6, timestamp: %7, fingerprint: %8, alias: %9)")
        .arg(v.id, v.fileName, QString::number(v.size), gp::toText(v.fileType), gp::toText(v.hash),
             gp::toText(v.preview), gp::toText(v.timestamp), gp::toText(v.fingerprint),
             gp::toText(v.alias));
}

std::size_t hashValue(const FileDto& dto) {
    const FileDto compared{dto.id, dto.fileName, dto.size, dto.fileType, dto.hash, dto.preview,
                           {},     {},           {}};
    return std::hash<QString>{}(gp::toText(compared));
}

} // namespace gp
