/*
 * Turns the desktop's accent colour into a light scheme, either once on request or whenever the
 * portal announces a change. The two paths are separate: a loaded value reaches SystemAccent only
 * when a caller hands it to setColors, which the signal handler also uses. Failures to get or
 * decode the colour are logged and do not leave these functions as exceptions.
 */
#include "foundation/theme/dynamic_colors.h"

#include "foundation/logging/logger.h"
#include "foundation/theme/appearance_portal.h"

#include <QCoreApplication>

namespace gp {

namespace {
// The log lines are made out here: g++ 12 [string-literals]
DynamicColors accentDetected(const QColor& accent) {
    Logger::get(QStringLiteral("Init"))
        .info(QStringLiteral("Accent color detected: ") + accent.name(QColor::HexArgb));
    return DynamicColors{ColorScheme::fromSeed(accent, Brightness::light)};
}

// At FINE: most desktops here have no accent colour, and this is not worth a line at every
// start.
void accentUnavailable(const std::exception& e) {
    Logger::get(QStringLiteral("Init"))
        .fine(QStringLiteral("Could not obtain the accent color: ") + errorText(e));
}
} // namespace

QCoro::Task<std::optional<DynamicColors>> loadDynamicColors(QDBusConnection bus) {
    // Lives in the coroutine's frame, so the portal object stays alive while the read is
    // suspended.
    AppearancePortal portal(std::move(bus));
    try {
        const auto accent = co_await portal.readAccentColor();
        if (accent)
            co_return accentDetected(*accent);
    } catch (const std::exception& e) {
        accentUnavailable(e);
    }
    // Reached after a failure and also when the desktop simply sets no accent; only the failure
    // leaves a log line.
    co_return std::nullopt;
}

QCoro::Task<std::optional<DynamicColors>> loadDynamicColors() {
    return loadDynamicColors(QDBusConnection::sessionBus());
}

// The portal is a child of this object and is destroyed with it.
SystemAccent::SystemAccent(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_portal(new AppearancePortal(std::move(bus), this)) {
    connect(m_portal, &AppearancePortal::settingChanged, this,
            [this](const QString& key, const QVariant& value) {
                // The same signal also reports other appearance keys, such as the colour scheme.
                if (key != QLatin1String("accent-color"))
                    return;
                std::optional<QColor> accent;
                try {
                    accent = AppearancePortal::accentColorFrom(value);
                } catch (const std::exception& e) {
                    accentUnavailable(e);
                    // A malformed value keeps the current colours, whereas a valid "no accent"
                    // clears them below.
                    return;
                }
                setColors(accent ? std::optional(DynamicColors{
                                       ColorScheme::fromSeed(*accent, Brightness::light)})
                                 : std::nullopt);
            });
}

void SystemAccent::setColors(std::optional<DynamicColors> colors) {
    // A repeated announcement of the same accent stops here and emits nothing.
    if (colors == m_colors)
        return;
    // Stored before the signal, so a slot that calls colors() sees the new value.
    m_colors = std::move(colors);
    emit colorsChanged();
}

SystemAccent& systemAccent() {
    // Owned by the application object and deleted with it, so the first call must come after that
    // object exists and the reference must not be used once it is gone.
    static SystemAccent* instance =
        new SystemAccent(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *instance;
}

} // namespace gp
