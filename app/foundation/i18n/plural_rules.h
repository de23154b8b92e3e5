#pragma once
// How a plural text chooses its form.

#include "foundation/i18n/translation_metadata.h"

namespace gp {

// The rule for a language that has none of its own: 0 takes the zero form, 1 the one form,
// each falling back to the other form; every other count takes the other form; and when that
// form is missing too, the count in decimal digits. Two, few and many never show.
QString fallbackPluralRule(int count, const PluralForms& forms);

// The language's cardinal rule as the CLDR gives it (ICU's plural data), for integer counts: the
// form of the count's category, the other form where a text lacks that one, and a zero form,
// where a text has one, for 0 in every language. Empty when ICU has no rule of the language's
// own.
PluralRule cldrPluralRule(const QString& languageCode);

// The rule a language's texts use: its CLDR rule, else the fallback rule.
PluralRule pluralResolverFor(const QString& languageCode);

// The text of a plural member: the object's own rule, else its language's built-in rule.
// Exported from the app library with the English texts: the locale modules call it.
Q_DECL_EXPORT QString pluralText(const TranslationMetadata& metadata, int count,
                                 const PluralForms& forms);

} // namespace gp
