#include "screens/kit/icons/icon_table.h"

#include "foundation/logging/logger.h"

#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QResource>
#include <QStringList>

#include <array>

namespace gp {

namespace {
// Code points of the font as the system's package ships it (its names file lists them).
constexpr std::array kIcons{
    IconEntry{"menu", 0xE5D2},
    IconEntry{"settings", 0xE8B8},
    IconEntry{"error", 0xE000},
    IconEntry{"warning", 0xE002},
    IconEntry{"info", 0xE88E},
    IconEntry{"add", 0xE145},
    IconEntry{"close", 0xE5CD},
    IconEntry{"refresh", 0xE5D5},
    IconEntry{"filter", 0xE152},
    IconEntry{"drag", 0xE945},
    IconEntry{"back", 0xE5C4},
    IconEntry{"check", 0xE5CA},
    IconEntry{"more", 0xE5D4},
    IconEntry{"delete", 0xE872},
    IconEntry{"edit", 0xE3C9},
    IconEntry{"search", 0xE8B6},
    IconEntry{"devices", 0xE1B1},
    IconEntry{"computer", 0xE30A},
    IconEntry{"desktop", 0xE30C},
    IconEntry{"laptop", 0xE320},
    IconEntry{"phone", 0xE32C},
    IconEntry{"tablet", 0xE32F},
    IconEntry{"capture", 0xE412},
    IconEntry{"gallery", 0xE413},
    IconEntry{"about", 0xE88F},
    IconEntry{"language", 0xE894},
    IconEntry{"palette", 0xE40A},
    IconEntry{"brightness", 0xE3AB},
    IconEntry{"wifi", 0xE63E},
    IconEntry{"visible", 0xE8F4},
    IconEntry{"hidden", 0xE8F5},
    IconEntry{"history", 0xE889},
    IconEntry{"restore", 0xE8B3},
    IconEntry{"favorite", 0xE838},
    IconEntry{"link", 0xE157},
    IconEntry{"copy", 0xE14D},
    IconEntry{"share", 0xE80D},
    IconEntry{"save", 0xE171},
    IconEntry{"open", 0xE89E},
    IconEntry{"home", 0xE88A},
    IconEntry{"tune", 0xE429},
    IconEntry{"expand", 0xE5CF},
    IconEntry{"chevron", 0xE5CC},
    IconEntry{"window", 0xE069},
    IconEntry{"checked", 0xE834},
    IconEntry{"unchecked", 0xE835},
    IconEntry{"collapse", 0xE5CE},
    IconEntry{"monitor", 0xEC08},
    IconEntry{"pairing", 0xEBCB},
    IconEntry{"zoomIn", 0xE8FF},
    IconEntry{"zoomOut", 0xE900},
    IconEntry{"addPhoto", 0xE439},
    IconEntry{"paste", 0xE14F},
    // The gallery's and the image viewer's. The font lacks the outlined trash can with lid of
    // the newer icon sets; "trash" is its outlined delete glyph.
    IconEntry{"deleteForever", 0xE92B},
    IconEntry{"brokenImage", 0xE3AD},
    IconEntry{"image", 0xE3F4},
    IconEntry{"badgeSelected", 0xE86C},
    IconEntry{"badgeUnselected", 0xE836},
    IconEntry{"trash", 0xE92E},
    IconEntry{"crop", 0xE3BE},
    IconEntry{"dimensions", 0xE433},
    IconEntry{"clock", 0xE8B5},
    IconEntry{"forward", 0xE5C8},
    // The theme toggle's modes: a sun, automatic brightness, a moon.
    IconEntry{"lightMode", 0xE3AA},
    IconEntry{"autoMode", 0xE1AB},
    IconEntry{"darkMode", 0xE3A8},
    // The save dialog's.
    IconEntry{"folder", 0xE2C7},
    IconEntry{"file", 0xE24D},
    IconEntry{"upward", 0xE5D8},
};
} // namespace

std::span<const IconEntry> iconTable() {
    return kIcons;
}

char32_t iconGlyph(const QString& meaning) {
    for (const auto& entry : kIcons)
        if (meaning == QLatin1String(entry.meaning))
            return entry.glyph;
    return 0;
}

namespace {
// The font's bytes where the library keeps them (its resource is stored uncompressed), so the
// font database and the font engine read the mapped library instead of a copy each on the heap:
// a font added by a resource path is read into memory once by the database and once more by
// the engine.
QByteArray iconFontData() {
    const QResource resource(QString::fromLatin1(kIconFontResource));
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       qsizetype(resource.size()));
    QFile file(QString::fromLatin1(kIconFontResource));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

QString iconFontFamily() {
    static const QString family = [] {
        const QByteArray data = iconFontData();
        const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
        const QStringList families =
            id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            Logger::get(QStringLiteral("Icons"))
                .warning(QStringLiteral("The icon font could not be loaded"));
            return QString();
        }
        return families.first();
    }();
    return family;
}

} // namespace gp
