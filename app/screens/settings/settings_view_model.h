#pragma once
// The settings page's model: every row of its four sections with its title, subtitle and
// value, the accent colour shown, and what each row does. A switch writes its setting at once;
// an entry opens its dialog or page; a new device name or port restarts the server and
// discovery. The model follows the settings, whether the server runs, and the texts.

#ifndef Q_MOC_RUN
#include "foundation/i18n/app_locale.h"
#include "foundation/models/enums.h"
#include "foundation/timing/one_shot_timer.h"
#include "screens/settings/server_restart.h"
#endif

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace gp {

class DeviceDialogs;
class LocaleSettings;
class Translations;
class NotifierBase;
class SettingsNotifier;

// The accent colour the app falls back on.
inline constexpr QRgb kDefaultAccent = 0xFFB8AA2E;

// The stored colour, else the system's, else the default.
QColor effectiveAccentColor(std::optional<QColor> stored, std::optional<QColor> dynamic);
// "Dynamic" with none stored, "Default" for the default colour, "Custom" for any other.
QString accentSubtitle(std::optional<QColor> stored, const Translations& texts);
// "System" when the language follows the system; else the language's own name, empty while
// its texts are not loaded.
QString languageSubtitle(std::optional<AppLocale> stored, const LocaleSettings& locales);
QString themeModeName(ThemeMode mode, const Translations& texts);
// A row tap's step: light, system, dark, then light again.
ThemeMode nextThemeMode(ThemeMode mode);

class SettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    // Each section: {title, rows}; each row: {key, kind ("switch", "entry", "theme" or
    // "accent"), icon, title}. It changes only with the texts, so that the rows (and the
    // keyboard focus on one) stay while the values change.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY textsChanged FINAL)
    // Each row's {subtitle, checked} by its key.
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed FINAL)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed FINAL)
    // The theme toggle's buttons in their order (light, system, dark): names and the chosen one.
    Q_PROPERTY(QStringList themeNames READ themeNames NOTIFY changed FINAL)
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY changed FINAL)

public:
    struct Dependencies {
        SettingsNotifier* settings = nullptr;
        // Announces a start or stop of the server; serverRunning tells which.
        NotifierBase* server = nullptr;
        std::function<bool()> serverRunning;
        LocaleSettings* locales = nullptr;
        // The system's accent colour, read once at the start.
        std::optional<QColor> dynamicPrimary;
        std::shared_ptr<DeviceDialogs> dialogs;
        ServerRestart restart;
        // The network dialog: the port it stored, none when cancelled.
        std::function<QCoro::Task<std::optional<int>>()> openNetworkSettings;
        std::function<void()> openLanguage;
        std::function<void()> openAccentColor;
        std::function<void()> openNetworkLog;
        // Brings start at login in line with the setting; false when that failed.
        std::function<QCoro::Task<bool>(bool)> setAutostartEnabled;
        TimerFactory timers;
        // The window's brightness to the theme's, while the root is there.
        std::function<void()> syncBrightness;
        std::function<void()> showWelcome;
        std::function<void(QString)> openUrl;
        std::function<void(QString)> showError;
        // Deletes for good what has been in the trash too long; started, not awaited.
        std::function<void()> purgeOldTrash;
    };

    explicit SettingsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsViewModel() override;

    // The system's accent colour changed: the accent entry shows the new one while no colour
    // of the app's own is stored.
    void setDynamicPrimary(std::optional<QColor> primary);

    QString title() const;
    QVariantList sections() const;
    QVariantMap values() const;
    QColor accentColor() const;
    QStringList themeNames() const;
    int themeIndex() const;

    // A tap on the row with that key.
    Q_INVOKABLE void activate(const QString& key);
    // A button of the theme toggle (0 light, 1 system, 2 dark).
    Q_INVOKABLE void chooseTheme(int index);
    // The view has been built: after the next turn of the event loop the trash is purged,
    // once for the model's life.
    Q_INVOKABLE void viewCompleted();

    // The flows, each to its end (also when the page has gone meanwhile).
    QCoro::Task<> renameDevice();
    QCoro::Task<> changePort();
    QCoro::Task<> applyThemeMode(ThemeMode mode);
    QCoro::Task<> applyAutostart(bool on);
    // Restarts the server and discovery; a failure is shown while the page is there.
    QCoro::Task<> restartServerAndDiscovery(std::optional<QString> alias = std::nullopt,
                                            std::optional<int> port = std::nullopt);

signals:
    void textsChanged();
    void changed();

private:
    // Every section with its rows' values.
    QVariantList table() const;
    QVariantMap switchRow(const QString& key, const char* icon, const QString& title,
                          bool checked) const;
    bool toggleSwitch(const QString& key);
    void run(QCoro::Task<> task, const QString& what);

    Dependencies m_deps;
    // The wait of the last theme choice's brightness sync; the wait itself is no part of the
    // page, so that leaving the page at once does not end it.
    std::weak_ptr<OneShotTimer> m_brightness;
    bool m_purgeQueued = false;
};

} // namespace gp
