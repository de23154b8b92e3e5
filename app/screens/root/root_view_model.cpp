/*
 * Turns the theme settings, dynamic colours, language and desktop brightness into the colours and
 * type scale that the views show. A change first rebuilds the light and dark themes, then
 * showTarget picks one and fades to it from the colours now on screen. setShown is the one place
 * that updates the shown scheme and its map and emits the colour signals.
 */
#include "screens/root/root_view_model.h"

#include "foundation/settings/settings_state.h"
#include "foundation/theme/platform_brightness.h"
#include "screens/kit/theme/type_scale.h"

namespace gp {

ThemeSettings themeSettingsSelector(const SettingsState& settings) {
    return {settings.themeMode, settings.primaryColor};
}

RootViewModel::RootViewModel(ThemeSettingsSource settings,
                             std::optional<DynamicColors> dynamicColors,
                             PlatformBrightness* platformBrightness, QObject* parent)
    : QObject(parent), m_source(std::move(settings)), m_dynamicColors(std::move(dynamicColors)),
      m_platformBrightness(platformBrightness) {
    m_animation.setDuration(kThemeAnimationMillis);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        setShown(lerp(m_from, m_to, value.toDouble()));
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // Sets the exact target, so that no rounding from the interpolation remains and later
        // comparisons with m_to hold.
        setShown(m_to);
        emit themeAnimationFinished();
    });

    if (m_source.read)
        m_settings = m_source.read();
    if (m_source.notifier)
        connect(m_source.notifier, &NotifierBase::stateChanged, this,
                &RootViewModel::onSettingsChanged);
    if (m_platformBrightness)
        connect(m_platformBrightness, &PlatformBrightness::brightnessChanged, this, [this] {
            // With a fixed light or dark mode the desktop's brightness has no effect on the
            // target.
            if (m_settings.themeMode == ThemeMode::system)
                showTarget(true);
        });
    // The themes must be built before showTarget, which picks its colours from them. The first
    // colours appear without a fade.
    rebuild();
    showTarget(false);
}

const ColorScheme& RootViewModel::targetColors() const {
    bool darkWanted = m_settings.themeMode == ThemeMode::dark;
    if (m_settings.themeMode == ThemeMode::system)
        darkWanted = (m_platformBrightness ? m_platformBrightness->brightness()
                                           : PlatformBrightness::paletteBrightness()) ==
                     Brightness::dark;
    return darkWanted ? m_dark.colors : m_light.colors;
}

bool RootViewModel::animating() const { return m_animation.state() == QAbstractAnimation::Running; }

void RootViewModel::onSettingsChanged() {
    const ThemeSettings next = m_source.read();
    // Other settings (ports, scans, ...) change the state too; only these two matter here.
    if (next == m_settings)
        return;
    m_settings = next;
    rebuild();
    showTarget(true);
}

void RootViewModel::setDynamicColors(std::optional<DynamicColors> dynamicColors) {
    if (dynamicColors == m_dynamicColors)
        return;
    m_dynamicColors = std::move(dynamicColors);
    rebuild();
    showTarget(true);
}

void RootViewModel::setLanguageTag(const QString& tag) {
    if (tag == m_languageTag)
        return;
    m_languageTag = tag;
    // The colours stay as they are (and a running change of them goes on): only the font is new.
    rebuild();
}

// Builds both variants, so a switch of brightness needs no rebuild. The type scale can use the
// light theme's font family for both, as they share the language tag.
void RootViewModel::rebuild() {
    m_light =
        buildAppTheme(Brightness::light, m_settings.primaryColor, m_dynamicColors, m_languageTag);
    m_dark =
        buildAppTheme(Brightness::dark, m_settings.primaryColor, m_dynamicColors, m_languageTag);
    m_type = typeScale(m_light.fontFamily);
    emit themeRebuilt();
}

void RootViewModel::showTarget(bool animated) {
    const ColorScheme& target = targetColors();
    if (!animated) {
        m_animation.stop();
        m_to = target;
        setShown(target);
        return;
    }
    // A fade already heading for this target goes on instead of starting over, and colours already
    // there need none.
    if (target == m_to && (animating() || m_shown == target))
        return;
    // From wherever the colours are now, also mid-way through another change.
    m_animation.stop();
    // If a fade from light to dark is 40% done when light is chosen again, m_from becomes that 40%
    // mix and the full duration runs back from it. Both ends must be set before start(), since the
    // value handler interpolates between them.
    m_from = m_shown;
    m_to = target;
    m_animation.start();
}

void RootViewModel::setShown(const ColorScheme& scheme) {
    // Taken before m_shown changes, so that darkChanged fires just when the brightness flips.
    const bool wasDark = dark();
    // The empty-map test makes the first call fill the map even if the scheme equals the default
    // one.
    const bool changed = !(scheme == m_shown) || m_shownMap.isEmpty();
    m_shown = scheme;
    if (changed) {
        m_shownMap = m_shown.toVariantMap();
        emit colorsChanged();
    }
    if (wasDark != dark())
        emit darkChanged();
}

} // namespace gp
