#pragma once
// The locales the app speaks, their tags, and how a stored tag or the system's locales map to
// one of them.

#include "foundation/models/enum_names.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>

namespace gp {

enum class AppLocale {
    en,
    ar,
    cs,
    de,
    el,
    es,
    fi,
    fr,
    id,
    it,
    ja,
    ko,
    nl,
    pl,
    pt,
    ro,
    ru,
    sv,
    tr,
    uk,
    zhHans,
    zhHant
};
template <> struct EnumInfo<AppLocale> {
    static constexpr const char* typeName = "AppLocale";
    static constexpr std::array names{"en", "ar", "cs", "de", "el",     "es",    "fi", "fr",
                                      "id", "it", "ja", "ko", "nl",     "pl",    "pt", "ro",
                                      "ru", "sv", "tr", "uk", "zhHans", "zhHant"};
};

// Every locale in declaration order; en is the base locale.
inline constexpr std::array<AppLocale, 22> kAllLocales{
    AppLocale::en, AppLocale::ar, AppLocale::cs,     AppLocale::de,    AppLocale::el, AppLocale::es,
    AppLocale::fi, AppLocale::fr, AppLocale::id,     AppLocale::it,    AppLocale::ja, AppLocale::ko,
    AppLocale::nl, AppLocale::pl, AppLocale::pt,     AppLocale::ro,    AppLocale::ru, AppLocale::sv,
    AppLocale::tr, AppLocale::uk, AppLocale::zhHans, AppLocale::zhHant};
inline constexpr AppLocale kBaseLocale = AppLocale::en;

QString languageCode(AppLocale locale);
// "Hans" or "Hant" for the two Chinese locales, empty otherwise.
QString scriptCode(AppLocale locale);
// No locale of the app names a country; kept so that matching reads like its rule.
inline QString countryCode(AppLocale) {
    return {};
}

// The language code, then "-" and the script code when there is one: en, de, zh-Hans.
QString localeLanguageTag(AppLocale locale);
// The locale whose tag equals the text exactly; none otherwise.
std::optional<AppLocale> appLocaleFromTag(const QString& tag);

// As a platform locale (language, script, no country).
QLocale toQLocale(AppLocale locale);
// All 22 as platform locales, in order, for the root view.
QList<QLocale> supportedLocales();

// The best locale for a language, script and region (absent parts are empty texts).
AppLocale matchLocale(const QString& language, const QString& script, const QString& region);
// A tag of the form language[-_]Script[-_]REGION (script and region optional); anything that
// does not have that form gives en.
AppLocale parseLocaleTag(const QString& text);
// The first of the system's preferred locales (e.g. QLocale::uiLanguages()) that the app
// speaks; an English entry ends the search with en, and so does an exhausted list.
AppLocale resolveDeviceLocale(const QStringList& systemLocales);

} // namespace gp
