/*
 * Gathers the texts, theme, icons and layout rules that views read, and keeps them in step with
 * the current locale. Both locale signals run one handler, which passes the reading direction to
 * the layout and the language tag to the theme before localeChanged tells the views. The locale
 * and its direction are read through m_tr, not straight from the settings. registerKitTypes stands
 * apart and registers the painted items with QML.
 */
#include "screens/kit/view_kit.h"

#include "foundation/i18n/locale_settings.h"
#include "screens/kit/background/decorative_background_painter.h"
#include "screens/kit/controls/progress_ring_painter.h"
#include "screens/kit/controls/reorderable_items.h"
#include "screens/kit/icons/icon_table.h"
#include "screens/kit/layout/layout_metrics.h"
#include "screens/navigation/back_swipe_area.h"
#include "screens/root/root_view_model.h"
#include "screens/welcome/language_badge_text.h"
#include "texts/tr.h"

#include <QQmlEngine>

namespace gp {

ViewKit::ViewKit(LocaleSettings& locales, RootViewModel* theme, QObject* parent)
    : QObject(parent), m_locales(locales), m_theme(theme), m_tr(new Tr(locales, this)),
      m_layout(new LayoutMetrics(this)) {
    // The theme's font follows the language too: the views read it from the theme.
    const auto follow = [this] {
        m_layout->setRightToLeft(rightToLeft());
        // m_theme turns null once the theme is destroyed; the layout and the views are still told.
        if (m_theme)
            m_theme->setLanguageTag(localeLanguageTag(m_locales.currentAppLocale()));
        emit localeChanged();
    };
    connect(&m_locales, &LocaleSettings::currentLocaleChanged, this, follow);
    connect(&m_locales, &LocaleSettings::translationsChanged, this, follow);
    // Nothing listens yet: the signal goes nowhere.
    follow();
}

QObject* ViewKit::tr() const {
    return m_tr;
}
QObject* ViewKit::theme() const {
    return m_theme.data();
}
QObject* ViewKit::layout() const {
    return m_layout;
}
QString ViewKit::iconFamily() const {
    return iconFontFamily();
}
QLocale ViewKit::locale() const {
    return m_tr->locale();
}
bool ViewKit::rightToLeft() const {
    return locale().textDirection() == Qt::RightToLeft;
}

QString ViewKit::glyph(const QString& meaning) const {
    const char32_t code = iconGlyph(meaning);
    // A code of 0 means no glyph. fromUcs4 turns a code above U+FFFF into the surrogate pair that
    // a QString needs, so the text can be two QChars long.
    return code ? QString::fromUcs4(&code, 1) : QString();
}

void registerKitTypes() {
    // The flag makes later calls return at once, so that no type is registered twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    qmlRegisterType<DecorativeBackgroundPainter>("Glanceport.Kit", 1, 0,
                                                 "DecorativeBackgroundPainter");
    qmlRegisterType<ProgressRingPainter>("Glanceport.Kit", 1, 0, "ProgressRingPainter");
    qmlRegisterType<LanguageBadgeText>("Glanceport.Kit", 1, 0, "LanguageBadgeText");
    qmlRegisterType<ReorderableItems>("Glanceport.Kit", 1, 0, "ReorderableItems");
    qmlRegisterType<BackSwipeArea>("Glanceport.Kit", 1, 0, "BackSwipeArea");
}

} // namespace gp
