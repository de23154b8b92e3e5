#pragma once
// The root view's model: the light and dark themes built from the theme settings, which of the
// two shows (theme mode, and the desktop's brightness for "system"), and the 200 ms animation
// between them. The themes are rebuilt only when the theme mode, the primary colour or the
// language (which picks the font) changes.

#include "foundation/models/enums.h"
#include "foundation/providers/core_providers.h"
#include "foundation/providers/notifier.h"
#include "foundation/theme/app_theme.h"
#include "screens/kit/background/page_gradient.h"

#include <QColor>
#include <QObject>
#include <QVariantAnimation>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace gp {

class PlatformBrightness;

// The part of the settings the root view watches.
struct ThemeSettings {
    ThemeMode themeMode = ThemeMode::system;
    std::optional<QColor> primaryColor;
    bool operator==(const ThemeSettings&) const = default;
};

struct SettingsState;
// The theme's part of the settings.
ThemeSettings themeSettingsSelector(const SettingsState& settings);

// Where the theme settings come from: a notifier and a selector of its state.
struct ThemeSettingsSource {
    NotifierBase* notifier = nullptr;
    std::function<ThemeSettings()> read;
};

class RootViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged FINAL)
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY colorsChanged FINAL)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY themeRebuilt FINAL)
    Q_PROPERTY(qreal buttonPaddingHorizontal READ buttonPaddingHorizontal NOTIFY themeRebuilt FINAL)
    Q_PROPERTY(qreal buttonPaddingVertical READ buttonPaddingVertical NOTIFY themeRebuilt FINAL)
    Q_PROPERTY(int themeAnimationMillis READ themeAnimationMillis CONSTANT FINAL)
    // The type scale by role name ("titleLarge", "bodyMedium", ...), each a font.
    Q_PROPERTY(QVariantMap type READ type NOTIFY themeRebuilt FINAL)
    Q_PROPERTY(gp::PageGradient pageGradient READ pageGradient NOTIFY colorsChanged FINAL)
    Q_PROPERTY(double decorativeOpacity READ decorativeOpacity NOTIFY darkChanged FINAL)

public:
    static constexpr int kThemeAnimationMillis = 200;

    RootViewModel(ThemeSettingsSource settings, std::optional<DynamicColors> dynamicColors,
                  PlatformBrightness* platformBrightness, QObject* parent = nullptr);

    QString title() const { return QStringLiteral("Glanceport"); }
    bool dark() const { return m_shown.brightness == Brightness::dark; }
    QVariantMap colors() const { return m_shownMap; }
    QString fontFamily() const { return m_light.fontFamily; }
    qreal buttonPaddingHorizontal() const { return m_light.buttonPadding.left(); }
    qreal buttonPaddingVertical() const { return m_light.buttonPadding.top(); }
    int themeAnimationMillis() const { return kThemeAnimationMillis; }
    QVariantMap type() const { return m_type; }
    PageGradient pageGradient() const { return gp::pageGradient(m_shown); }
    // The decorative background lets a little more of the backdrop through in the dark.
    double decorativeOpacity() const { return dark() ? 0.93 : 0.95; }

    const AppTheme& lightTheme() const { return m_light; }
    const AppTheme& darkTheme() const { return m_dark; }
    // The scheme on screen now (mid-animation: between the two).
    const ColorScheme& shownColors() const { return m_shown; }
    // The scheme the theme mode and desktop select; the animation ends there.
    const ColorScheme& targetColors() const;
    bool animating() const;

    // The system's dynamic colours changed (its accent colour): the themes follow them while
    // no colour of the app's own is stored.
    void setDynamicColors(std::optional<DynamicColors> dynamicColors);

    // The language tag of the app's locale ("ja", "zh-Hant"); a new one rebuilds the themes.
    void setLanguageTag(const QString& tag);
    QString languageTag() const { return m_languageTag; }

signals:
    // The light and dark themes were built anew.
    void themeRebuilt();
    void darkChanged();
    void colorsChanged();
    void themeAnimationFinished();

private:
    void onSettingsChanged();
    void rebuild();
    void showTarget(bool animated);
    void setShown(const ColorScheme& scheme);

    ThemeSettingsSource m_source;
    std::optional<DynamicColors> m_dynamicColors;
    PlatformBrightness* m_platformBrightness;
    ThemeSettings m_settings;
    QString m_languageTag;
    AppTheme m_light, m_dark;
    ColorScheme m_shown, m_from, m_to;
    QVariantMap m_shownMap;
    QVariantMap m_type;
    QVariantAnimation m_animation;
};

} // namespace gp
