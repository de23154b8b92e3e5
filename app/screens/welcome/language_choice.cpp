/*
 * Fills a drop-down with one entry for each locale and passes a picked tag on as a locale. Two
 * kinds of news reach it: a change of the settings or of the current locale makes the view read
 * the selection again, while newly loaded translations rebuild the entries. The selection is not
 * held here but worked out from the source on each read, so choosing a language changes nothing in
 * this object until the source announces it.
 */
#include "screens/welcome/language_choice.h"

#include "foundation/i18n/locale_settings.h"
#include "foundation/providers/notifier.h"
#include "screens/welcome/welcome_layout.h"
#include "texts/translations.h"

namespace gp {

LanguageChoice::LanguageChoice(Source source, std::function<void(AppLocale)> onChanged,
                               QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_onChanged(std::move(onChanged)) {
    if (m_source.settings)
        connect(m_source.settings, &NotifierBase::stateChanged, this,
                &LanguageChoice::selectionChanged);
    if (m_source.locales) {
        // Following the system, the closed button shows whatever language is in effect.
        connect(m_source.locales, &LocaleSettings::currentLocaleChanged, this,
                &LanguageChoice::selectionChanged);
        connect(m_source.locales, &LocaleSettings::translationsChanged, this,
                &LanguageChoice::refresh);
    }
    refresh();
}

void LanguageChoice::refresh() {
    QVariantList entries;
    for (const AppLocale locale : kAllLocales) {
        const QString tag = localeLanguageTag(locale);
        const auto texts = m_source.locales ? m_source.locales->translations(locale) : nullptr;
        entries << QVariantMap{
            {QStringLiteral("tag"), tag},
            {QStringLiteral("code"), languageShortCode(locale)},
            {QStringLiteral("name"), texts ? texts->languageChoice().languageName() : tag}};
    }
    // A rebuild that gives the same entries stays silent, so the view keeps the list it has.
    if (entries == m_entries)
        return;
    m_entries = entries;
    emit entriesChanged();
}

QString LanguageChoice::selectedTag() const {
    const auto stored = m_source.storedLocale ? m_source.storedLocale() : std::nullopt;
    return stored ? localeLanguageTag(*stored) : QString();
}

int LanguageChoice::shownIndex() const {
    const auto stored = m_source.storedLocale ? m_source.storedLocale() : std::nullopt;
    const AppLocale shown =
        stored ? *stored : (m_source.locales ? m_source.locales->currentAppLocale() : kBaseLocale);
    // The index counts along kAllLocales, the order in which refresh() fills the entries, so it
    // points at the same language in both. A locale outside that list would give the list's size,
    // one past the last entry.
    return int(std::find(kAllLocales.begin(), kAllLocales.end(), shown) - kAllLocales.begin());
}

void LanguageChoice::setAvailableWidth(double width) {
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    emit widthChanged();
}

void LanguageChoice::setWindowWidth(double width) {
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    emit widthChanged();
}

double LanguageChoice::nameMaxWidth() const {
    return languageNameMaxWidth(m_availableWidth, m_windowWidth);
}

void LanguageChoice::choose(const QString& tag) {
    if (const auto locale = appLocaleFromTag(tag); locale && m_onChanged)
        m_onChanged(*locale);
}

} // namespace gp
