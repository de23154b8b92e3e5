#pragma once
// The system's dynamic colours: read at start, then followed as the desktop's accent changes.

#include "foundation/providers/core_providers.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>

#include <optional>

namespace gp {

// The desktop's accent colour turned into a light scheme, or none. No desktop here offers a
// full core palette, so the accent colour is the only source. Never fails: a portal that does
// not answer gives none.
QCoro::Task<std::optional<DynamicColors>> loadDynamicColors(QDBusConnection bus);
// On the session bus. g++ 12 [default-arguments]
QCoro::Task<std::optional<DynamicColors>> loadDynamicColors();

class AppearancePortal;

// The dynamic colours as they are now: those read at start (`setColors`), then those of each
// accent colour the portal announces (none when the desktop sets none).
class SystemAccent : public QObject {
    Q_OBJECT
public:
    explicit SystemAccent(QDBusConnection bus, QObject* parent = nullptr);

    const std::optional<DynamicColors>& colors() const { return m_colors; }
    void setColors(std::optional<DynamicColors> colors);

signals:
    void colorsChanged();

private:
    AppearancePortal* m_portal;
    std::optional<DynamicColors> m_colors;
};

// The process's one instance on the session bus, created at first use.
SystemAccent& systemAccent();

} // namespace gp
