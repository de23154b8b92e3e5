#pragma once
// The app's icons by meaning, each a glyph of the Material Icons font that the app library
// carries in its resources (taken from the system's font package at build time).

#include <QString>

#include <span>

namespace gp {

struct IconEntry {
    const char* meaning;
    char32_t glyph;
};

// Every meaning the screens use, once.
std::span<const IconEntry> iconTable();
// The glyph of a meaning; 0 for a meaning the table lacks.
char32_t iconGlyph(const QString& meaning);

// The embedded font file.
inline constexpr const char* kIconFontResource = ":/fonts/MaterialIcons-Regular.ttf";
// Loads the embedded font into the application's fonts on the first call and answers its
// family; empty when it cannot be loaded.
QString iconFontFamily();

} // namespace gp
