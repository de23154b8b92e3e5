/*
 * Keeps one cached light or dark value fed from two sources. The portal's setting changes and the
 * read in refresh() store a preference, while a palette change of the application only asks for a
 * new evaluation. Both paths end in update(), which emits brightnessChanged() only when the result
 * differs from the cache.
 */
#include "foundation/theme/platform_brightness.h"

#include "foundation/theme/appearance_portal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace gp {

PlatformBrightness::PlatformBrightness(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_portal(new AppearancePortal(std::move(bus), this)),
      m_brightness(paletteBrightness()) {
    connect(m_portal, &AppearancePortal::settingChanged, this,
            [this](const QString& key, const QVariant& value) {
                if (key == QLatin1String("color-scheme"))
                    setPortalPreference(AppearancePortal::prefersDarkFrom(value));
            });
    // Without an application object no filter is installed, and later palette changes go
    // unnoticed.
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

Brightness PlatformBrightness::brightness() const {
    return m_brightness;
}

QCoro::Task<> PlatformBrightness::refresh() {
    try {
        setPortalPreference(co_await m_portal->readPrefersDark());
    } catch (const std::exception&) {
        // No portal on this desktop: the palette decides.
        setPortalPreference(std::nullopt);
    }
}

Brightness PlatformBrightness::paletteBrightness() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so 127 is still dark and 128 is light.
    return window.lightness() < 128 ? Brightness::dark : Brightness::light;
}

bool PlatformBrightness::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void PlatformBrightness::setPortalPreference(std::optional<bool> prefersDark) {
    m_portalPrefersDark = prefersDark;
    update();
}

void PlatformBrightness::update() {
    // The outer test asks whether a preference is stored, not what it is: a stored false gives
    // light and never falls through to the palette.
    const Brightness next = m_portalPrefersDark
                                ? (*m_portalPrefersDark ? Brightness::dark : Brightness::light)
                                : paletteBrightness();
    if (next == m_brightness)
        return;
    m_brightness = next;
    emit brightnessChanged();
}

PlatformBrightness& platformBrightness() {
    // Call this first once the application object exists, as that becomes both parent and filter
    // target.
    static PlatformBrightness* instance =
        new PlatformBrightness(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *instance;
}

} // namespace gp
