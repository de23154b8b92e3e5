#pragma once
// What every translations object carries besides its texts.

#include "foundation/i18n/app_locale.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace gp {

// The forms a plural text provides, each with its count already in it.
struct PluralForms {
    std::optional<QString> zero, one, two, few, many, other;
};

// Picks the text of a count among the forms of a plural text.
using PluralRule = std::function<QString(int count, const PluralForms& forms)>;

// Replacement texts by key. Nothing fills it; a rebuilt object carries over what the old one had.
using TextOverrides = QVariantMap;

struct TranslationMetadata {
    AppLocale locale = AppLocale::en;
    TextOverrides overrides;
    // None: the built-in rule of the locale's language applies.
    PluralRule pluralRule;
};

} // namespace gp
