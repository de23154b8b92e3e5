#pragma once
// The desktop's light or dark preference, which the "system" theme mode follows: the desktop
// portal's colour scheme where the portal answers with a preference, else the lightness of the
// application palette's window colour.

#include "foundation/theme/color_scheme.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace gp {

class AppearancePortal;

class PlatformBrightness : public QObject {
    Q_OBJECT
public:
    explicit PlatformBrightness(QDBusConnection bus, QObject* parent = nullptr);

    Brightness brightness() const;

    // Asks the portal once; until it answered, and whenever it has no preference, the palette
    // decides. Never fails.
    QCoro::Task<> refresh();

    // The palette's verdict alone: a dark window colour means a dark desktop.
    static Brightness paletteBrightness();

signals:
    void brightnessChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPortalPreference(std::optional<bool> prefersDark);
    void update();

    AppearancePortal* m_portal;
    std::optional<bool> m_portalPrefersDark;
    Brightness m_brightness;
};

// The process's one instance on the session bus, created at first use.
PlatformBrightness& platformBrightness();

} // namespace gp
