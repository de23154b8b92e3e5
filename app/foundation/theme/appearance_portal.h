#pragma once
// The desktop portal's appearance settings (namespace "org.freedesktop.appearance") over D-Bus:
// the desktop's colour-scheme preference and its accent colour.

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace gp {

class AppearancePortal : public QObject {
    Q_OBJECT
public:
    // How long a read waits for the portal; a portal that has to be started answers within it.
    static constexpr int kReadTimeoutMillis = 1500;

    explicit AppearancePortal(QDBusConnection bus, QObject* parent = nullptr);

    // The value of one appearance key. Fails with the D-Bus error when the portal does not
    // answer (none on the bus, too slow, key unknown).
    QCoro::Task<QVariant> read(QString key);

    // "color-scheme": 1 prefers dark, 2 prefers light, 0 (or anything else) has no preference.
    QCoro::Task<std::optional<bool>> readPrefersDark();
    // "accent-color": an opaque colour, or none when the desktop sets no accent colour.
    QCoro::Task<std::optional<QColor>> readAccentColor();

    static std::optional<bool> prefersDarkFrom(const QVariant& colorScheme);
    // Throws AppError when the value is not the portal's (ddd) triple.
    static std::optional<QColor> accentColorFrom(const QVariant& accentColor);

signals:
    void settingChanged(const QString& key, const QVariant& value);

private slots:
    // SettingChanged(namespace, key, value).
    void onSettingChanged(const QDBusMessage& message);

private:
    QDBusConnection m_bus;
};

} // namespace gp
