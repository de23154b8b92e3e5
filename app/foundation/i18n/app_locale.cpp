/*
 * Turns locales into tags and tags back into locales. languageCode and scriptCode are the base:
 * the tags and the matching are built from them, so a new locale with a script has to be added to
 * both. A system locale name is split and normalised, its language code brought up to date, and
 * the resulting tag goes through parseLocaleTag to matchLocale, which always answers some locale,
 * en at the last.
 */
#include "foundation/i18n/app_locale.h"

#include <QHash>
#include <QRegularExpression>

namespace gp {

QString languageCode(AppLocale locale) {
    switch (locale) {
    case AppLocale::zhHans:
    case AppLocale::zhHant:
        return QStringLiteral("zh");
    default:
        // The other locales are named by their language code, so the enum name serves as the code.
        return enumName(locale);
    }
}

QString scriptCode(AppLocale locale) {
    switch (locale) {
    case AppLocale::zhHans:
        return QStringLiteral("Hans");
    case AppLocale::zhHant:
        return QStringLiteral("Hant");
    default:
        return {};
    }
}

QString localeLanguageTag(AppLocale locale) {
    const QString script = scriptCode(locale);
    return script.isEmpty() ? languageCode(locale) : languageCode(locale) + '-' + script;
}

std::optional<AppLocale> appLocaleFromTag(const QString& tag) {
    for (AppLocale locale : kAllLocales)
        if (localeLanguageTag(locale) == tag)
            return locale;
    return std::nullopt;
}

QLocale toQLocale(AppLocale locale) {
    return QLocale(localeLanguageTag(locale));
}

QList<QLocale> supportedLocales() {
    QList<QLocale> locales;
    for (AppLocale locale : kAllLocales)
        locales.append(toQLocale(locale));
    return locales;
}

AppLocale matchLocale(const QString& language, const QString& script, const QString& region) {
    for (AppLocale locale : kAllLocales)
        if (languageCode(locale) == language && scriptCode(locale) == script &&
            countryCode(locale) == region)
            return locale;

    QList<AppLocale> sameLanguage;
    for (AppLocale locale : kAllLocales)
        if (languageCode(locale) == language)
            sameLanguage.append(locale);

    // With a single locale for the language, script and region no longer matter: pt with region BR
    // gives pt.
    if (sameLanguage.size() == 1)
        return sameLanguage.first();
    if (sameLanguage.isEmpty()) {
        for (AppLocale locale : kAllLocales)
            if (countryCode(locale) == region)
                return locale;
        return kBaseLocale;
    }
    for (AppLocale locale : sameLanguage)
        if (!region.isEmpty() && countryCode(locale) == region)
            return locale;
    return sameLanguage.first();
}

AppLocale parseLocaleTag(const QString& text) {
    // The pattern is case-sensitive and anchored at both ends: "pt_BR" gives "pt", an empty script
    // and "BR", while "C" or "en_US.UTF-8" does not match and gives en. A part that is absent is
    // captured as empty text, as matchLocale expects.
    static const QRegularExpression pattern(
        QStringLiteral("^([a-z]{2,3})(?:[_-]([A-Za-z]{4}))?(?:[_-]([A-Z]{2}|[0-9]{3}))?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return kBaseLocale;
    return matchLocale(match.captured(1), match.captured(2), match.captured(3));
}

namespace {

// Withdrawn ISO 639 codes that systems still report, and their current codes.
QString currentLanguageCode(const QString& language) {
    static const QHash<QString, QString> replacements{{QStringLiteral("in"), QStringLiteral("id")},
                                                      {QStringLiteral("iw"), QStringLiteral("he")},
                                                      {QStringLiteral("ji"), QStringLiteral("yi")},
                                                      {QStringLiteral("jw"), QStringLiteral("jv")},
                                                      {QStringLiteral("mo"), QStringLiteral("ro")}};
    // A code outside the table is returned unchanged. "in" becomes "id", which lets an old
    // Indonesian code find its locale.
    return replacements.value(language, language);
}

// "zh-Hant-TW", "pt_BR" or "de" as language, script and region, normalised in case.
struct LocaleParts {
    QString language, script, region;
};
LocaleParts splitSystemLocale(const QString& name) {
    LocaleParts parts;
    QStringList pieces = name.split(QRegularExpression(QStringLiteral("[-_]")));
    if (pieces.isEmpty())
        return parts;
    // The case is normalised because parseLocaleTag's pattern is case-sensitive: "PT_br" becomes
    // "pt" and "BR".
    parts.language = pieces.takeFirst().toLower();
    // Script and region are told apart by length, four against two or three, so a region is also
    // found when the script is absent. Pieces after the region are ignored.
    if (!pieces.isEmpty() && pieces.first().size() == 4) {
        const QString script = pieces.takeFirst();
        parts.script = script.left(1).toUpper() + script.mid(1).toLower();
    }
    if (!pieces.isEmpty() && (pieces.first().size() == 2 || pieces.first().size() == 3))
        parts.region = pieces.takeFirst().toUpper();
    return parts;
}

} // namespace

AppLocale resolveDeviceLocale(const QStringList& systemLocales) {
    for (const QString& name : systemLocales) {
        const LocaleParts parts = splitSystemLocale(name);
        const QString language = currentLanguageCode(parts.language);
        QString tag = language;
        if (!parts.script.isEmpty())
            tag += '-' + parts.script;
        if (!parts.region.isEmpty())
            tag += '-' + parts.region;
        const AppLocale locale = parseLocaleTag(tag);
        // en is also the answer for a language the app lacks, so it does not settle the search by
        // itself. With "th-TH", "fr-FR" the first entry gives en without being English, and the
        // search goes on to fr; with "en-GB", "fr-FR" it stops at en.
        if (locale != AppLocale::en)
            return locale;
        if (language == QLatin1String("en"))
            return AppLocale::en;
    }
    return AppLocale::en;
}

} // namespace gp
