/*
 * Turns a count and the forms of a plural text into the text to show. pluralText prefers the rule
 * carried by the translations object and otherwise asks pluralResolverFor, which tries ICU's rule
 * for the language before the fallback. The ICU-backed rule is a closure over a cached rule
 * object: ICU names a category, and that name selects a member of PluralForms. Both rules end in
 * otherOrCount, so missing forms still give a readable result.
 */
#include "foundation/i18n/plural_rules.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/ures.h>

#include <cstdlib>
#include <memory>

namespace gp {

namespace {

// Points into forms, so the result is valid as long as forms is. An unrecognised keyword lands on
// the other form, so the pointer is never null.
const std::optional<QString>* pluralFormNamed(const PluralForms& forms, const QString& keyword) {
    if (keyword == QLatin1String("zero"))
        return &forms.zero;
    if (keyword == QLatin1String("one"))
        return &forms.one;
    if (keyword == QLatin1String("two"))
        return &forms.two;
    if (keyword == QLatin1String("few"))
        return &forms.few;
    if (keyword == QLatin1String("many"))
        return &forms.many;
    return &forms.other;
}

QString otherOrCount(int count, const PluralForms& forms) {
    return forms.other ? *forms.other : QString::number(count);
}

// Whether ICU's plural data names the language itself. For any other language ICU answers with
// its root rule (every count is "other"), which is no rule of that language's own.
bool icuHasPluralRuleOf(const QByteArray& language) {
    // ICU functions do nothing once status holds a failure, so the one check at the end covers the
    // whole chain, and the close calls accept null.
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* data = ures_openDirect(nullptr, "plurals", &status);
    UResourceBundle* locales = ures_getByKey(data, "locales", nullptr, &status);
    int32_t length = 0;
    ures_getStringByKey(locales, language.constData(), &length, &status);
    const bool found = U_SUCCESS(status) && length > 0;
    ures_close(locales);
    ures_close(data);
    return found;
}

std::shared_ptr<const icu::PluralRules> icuPluralRulesOf(const QString& language) {
    const QByteArray code = language.toLatin1();
    if (code.isEmpty() || !icuHasPluralRuleOf(code))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<const icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(code.constData()), status));
    // The shared_ptr already owns whatever ICU returned, so leaving here frees it.
    if (U_FAILURE(status))
        return nullptr;
    return rules;
}

} // namespace

QString fallbackPluralRule(int count, const PluralForms& forms) {
    // With only one and other given, 0 therefore takes other, not one.
    if (count == 0 && forms.zero)
        return *forms.zero;
    if (count == 1 && forms.one)
        return *forms.one;
    return otherOrCount(count, forms);
}

PluralRule cldrPluralRule(const QString& languageCode) {
    // One rule object per language for the life of the process; select() is const and ICU's
    // rule objects may be read from any thread.
    static QMutex guard;
    static QHash<QString, std::shared_ptr<const icu::PluralRules>> known;
    // Held for the lookup and the insertion. A null result is stored too, so a language without a
    // rule is looked up in ICU once.
    const QMutexLocker lock(&guard);
    auto found = known.find(languageCode);
    if (found == known.end())
        found = known.insert(languageCode, icuPluralRulesOf(languageCode));
    std::shared_ptr<const icu::PluralRules> rules = found.value();
    if (!rules)
        return {};
    return [rules](int count, const PluralForms& forms) {
        if (count == 0 && forms.zero)
            return *forms.zero;
        // The sign is dropped for the category only: -1 is classed like 1. In Russian 22 is "few";
        // a text without that form shows other, and without other the digits "22".
        const icu::UnicodeString keyword = rules->select(int32_t(std::abs(count)));
        const QString name = QString::fromUtf16(keyword.getBuffer(), keyword.length());
        const std::optional<QString>& form = *pluralFormNamed(forms, name);
        return form ? *form : otherOrCount(count, forms);
    };
}

PluralRule pluralResolverFor(const QString& languageCode) {
    if (PluralRule rule = cldrPluralRule(languageCode))
        return rule;
    return fallbackPluralRule;
}

QString pluralText(const TranslationMetadata& metadata, int count, const PluralForms& forms) {
    if (metadata.pluralRule)
        return metadata.pluralRule(count, forms);
    return pluralResolverFor(languageCode(metadata.locale))(count, forms);
}

} // namespace gp
