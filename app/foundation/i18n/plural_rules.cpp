#include "foundation/i18n/plural_rules.h"

#include <QHash>

#include <cstdlib>

namespace gp {

namespace {

enum class Category { zero, one, two, few, many, other };

const std::optional<QString>& formOf(const PluralForms& forms, Category category) {
    switch (category) {
    case Category::zero:
        return forms.zero;
    case Category::one:
        return forms.one;
    case Category::two:
        return forms.two;
    case Category::few:
        return forms.few;
    case Category::many:
        return forms.many;
    case Category::other:
        break;
    }
    return forms.other;
}

QString otherOrCount(int count, const PluralForms& forms) {
    return forms.other ? *forms.other : QString::number(count);
}

using CategoryOf = Category (*)(int);

// Integer counts only: the app never passes fractions.
Category oneOther(int n) {
    return n == 1 ? Category::one : Category::other;
}
Category zeroOneOther(int n) {
    return n == 0 || n == 1 ? Category::one : Category::other;
}
Category otherOnly(int) {
    return Category::other;
}
Category arabic(int n) {
    const int m = n % 100;
    if (n == 0)
        return Category::zero;
    if (n == 1)
        return Category::one;
    if (n == 2)
        return Category::two;
    if (m >= 3 && m <= 10)
        return Category::few;
    if (m >= 11 && m <= 99)
        return Category::many;
    return Category::other;
}
Category czech(int n) {
    if (n == 1)
        return Category::one;
    if (n >= 2 && n <= 4)
        return Category::few;
    return Category::other;
}
Category polish(int n) {
    const int m10 = n % 10, m100 = n % 100;
    if (n == 1)
        return Category::one;
    if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14))
        return Category::few;
    return Category::many;
}
Category eastSlavic(int n) {
    const int m10 = n % 10, m100 = n % 100;
    if (m10 == 1 && m100 != 11)
        return Category::one;
    if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14))
        return Category::few;
    return Category::many;
}
Category romanian(int n) {
    const int m100 = n % 100;
    if (n == 1)
        return Category::one;
    if (n == 0 || (m100 >= 2 && m100 <= 19))
        return Category::few;
    return Category::other;
}
Category romance(int n) {
    if (n == 1)
        return Category::one;
    if (n != 0 && n % 1000000 == 0)
        return Category::many;
    return Category::other;
}
Category french(int n) {
    if (n == 0 || n == 1)
        return Category::one;
    if (n % 1000000 == 0)
        return Category::many;
    return Category::other;
}

CategoryOf categoryFunction(const QString& language) {
    static const QHash<QString, CategoryOf> rules{
        {QStringLiteral("en"), oneOther},   {QStringLiteral("de"), oneOther},
        {QStringLiteral("el"), oneOther},   {QStringLiteral("fi"), oneOther},
        {QStringLiteral("nl"), oneOther},   {QStringLiteral("sv"), oneOther},
        {QStringLiteral("tr"), oneOther},   {QStringLiteral("es"), romance},
        {QStringLiteral("it"), romance},    {QStringLiteral("pt"), zeroOneOther},
        {QStringLiteral("fr"), french},     {QStringLiteral("ar"), arabic},
        {QStringLiteral("cs"), czech},      {QStringLiteral("pl"), polish},
        {QStringLiteral("ru"), eastSlavic}, {QStringLiteral("uk"), eastSlavic},
        {QStringLiteral("ro"), romanian},   {QStringLiteral("id"), otherOnly},
        {QStringLiteral("ja"), otherOnly},  {QStringLiteral("ko"), otherOnly},
        {QStringLiteral("zh"), otherOnly}};
    return rules.value(language, oneOther);
}

} // namespace

QString fallbackPluralRule(int count, const PluralForms& forms) {
    if (count == 0 && forms.zero)
        return *forms.zero;
    if (count == 1 && forms.one)
        return *forms.one;
    return otherOrCount(count, forms);
}

PluralRule pluralResolverFor(const QString& languageCode) {
    const CategoryOf categoryOf = categoryFunction(languageCode);
    return [categoryOf](int count, const PluralForms& forms) {
        if (count == 0 && forms.zero)
            return *forms.zero;
        const auto& form = formOf(forms, categoryOf(std::abs(count)));
        return form ? *form : otherOrCount(count, forms);
    };
}

QString pluralText(const TranslationMetadata& metadata, int count, const PluralForms& forms) {
    if (metadata.pluralRule)
        return metadata.pluralRule(count, forms);
    return pluralResolverFor(languageCode(metadata.locale))(count, forms);
}

} // namespace gp
