#pragma once
// How a plural text chooses its form.

#include "foundation/i18n/translation_metadata.h"

namespace gp {

// The rule the start-up installs for every locale but en and de: 0 takes the zero form, 1 the
// one form, each falling back to the other form; every other count takes the other form; and
// when that form is missing too, the count in decimal digits. Two, few and many never show.
QString fallbackPluralRule(int count, const PluralForms& forms);

// The built-in cardinal rule of a language (CLDR categories for integers), used by a
// translations object that carries no rule of its own. A zero form, where a text has one, is
// taken for 0 in every language; a missing category falls back to the other form.
PluralRule pluralResolverFor(const QString& languageCode);

// The text of a plural member: the object's own rule, else its language's built-in rule.
// Exported from the app library with the English texts: the locale modules call it.
Q_DECL_EXPORT QString pluralText(const TranslationMetadata& metadata, int count, const PluralForms& forms);

} // namespace gp
