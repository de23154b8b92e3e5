/*
 * Holds the user settings as one plain value, with a starting value for each member, and lists the
 * members once in a table that pairs each with its key. The JsonCodec specialisation for QColor
 * supplies the colour's JSON and text forms, so the optional colour can sit in the same table as
 * the numbers and strings. Comparison is generated from the members themselves and does not go
 * through the table.
 */
#pragma once
// The 21 user settings as one immutable record. Copy-with is a copy and an assignment.

#include "foundation/i18n/app_locale.h"
#include "foundation/models/enums.h"
#include "foundation/models/json_mapping.h"

#include <QColor>

namespace gp {

// A colour in its ARGB form, as the preferences keep it.
template <> struct JsonCodec<QColor> {
    // rgba() is unsigned, so widening keeps it positive: opaque black is written as 4278190080,
    // not as a negative number.
    static Json toJson(const QColor& v) { return static_cast<std::int64_t>(v.rgba()); }
    // The mask keeps the low 32 bits, so a signed form of the same colour reads back alike:
    // -16777216 becomes 0xFF000000. fromRgba is needed because fromRgb would drop the alpha.
    static QColor fromJson(const Json& j) {
        return QColor::fromRgba(static_cast<QRgb>(JsonCodec<qint64>::fromJson(j) & 0xFFFFFFFF));
    }
    // Padding to eight digits keeps a zero alpha visible: transparent red prints as
    // Color(0x00ff0000).
    static QString toText(const QColor& v) {
        return QStringLiteral("Color(0x%1)").arg(v.rgba(), 8, 16, QLatin1Char('0'));
    }
};

struct SettingsState {
    QString deviceName = QStringLiteral("My Device");
    int port = 41283;
    bool multicastScan = true;
    bool mdnsScan = true;
    QString multicastGroup = QStringLiteral("224.0.0.192");
    std::optional<int> multicastPort;
    bool fullNetScan = true;
    std::optional<QString> scanIpRange;
    ThemeMode themeMode = ThemeMode::system;
    std::optional<QColor> primaryColor;
    // None: follow the device.
    std::optional<AppLocale> locale;
    int captureMode = 0;
    int galleryZoom = 0;
    bool autostart = false;
    bool closeToTray = true;
    bool saveRemoteCaptures = false;
    bool previewCaptures = true;
    bool includeCursor = true;
    bool blockUnpaired = false;
    bool hideUnpaired = false;
    // A bit mask: bit n set hides the device type whose enum value is n, so 5 hides types 0 and 2,
    // and 0 hides none.
    qint64 hideDeviceTypes = 0;

    bool operator==(const SettingsState&) const = default;

    // Whether devices of this type are hidden from the device lists.
    bool hidesDeviceType(DeviceType type) const {
        // As unsigned, a negative enum value becomes a huge index and fails the range test. That
        // test must come first, since shifting a 64-bit value by 64 or more is undefined.
        const auto index = static_cast<unsigned>(type);
        return index <= 63 && (static_cast<quint64>(hideDeviceTypes) >> index) & 1u;
    }

    static constexpr const char* typeName = "SettingsState";
    static auto fields() {
        using S = SettingsState;
        // A new member needs an entry here as well: operator== would pick it up without one, but
        // whatever walks this table would miss it.
        return std::make_tuple(
            field("deviceName", &S::deviceName), field("port", &S::port),
            field("multicastScan", &S::multicastScan), field("mdnsScan", &S::mdnsScan),
            field("multicastGroup", &S::multicastGroup), field("multicastPort", &S::multicastPort),
            field("fullNetScan", &S::fullNetScan), field("scanIpRange", &S::scanIpRange),
            field("themeMode", &S::themeMode), field("primaryColor", &S::primaryColor),
            field("locale", &S::locale), field("captureMode", &S::captureMode),
            field("galleryZoom", &S::galleryZoom), field("autostart", &S::autostart),
            field("closeToTray", &S::closeToTray),
            field("saveRemoteCaptures", &S::saveRemoteCaptures),
            field("previewCaptures", &S::previewCaptures),
            field("includeCursor", &S::includeCursor), field("blockUnpaired", &S::blockUnpaired),
            field("hideUnpaired", &S::hideUnpaired), field("hideDeviceTypes", &S::hideDeviceTypes));
    }
};

inline QString settingsStateToString(const SettingsState& s) {
    return toText(s);
}

} // namespace gp
