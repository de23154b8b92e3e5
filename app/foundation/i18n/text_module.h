#pragma once
// The contract between the app library and a locale's separately loaded text module: each
// module exports `glanceport_text_module`, which describes the one locale it builds.

#include "foundation/i18n/translation_metadata.h"

namespace gp {

class Translations;

inline constexpr int kTextModuleAbiVersion = 1;

struct TextModule {
    int abiVersion;
    AppLocale locale;
    // A new object of the module's locale; the caller owns it.
    Translations* (*create)(PluralRule pluralRule, TextOverrides overrides);
};

using TextModuleEntry = const TextModule* (*)();
inline constexpr const char* kTextModuleEntryName = "glanceport_text_module";

} // namespace gp
