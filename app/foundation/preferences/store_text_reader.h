#pragma once
// Reading the preferences file's JSON without the library's character-by-character lexer: the
// file holds the gallery's list, thousands of escaped texts, and is read at every start.

#include "foundation/models/json_mapping.h"

#include <QByteArray>

#include <optional>

namespace gp {

// The document, as Json::parse gives it (the same values, kinds of numbers and order of keys);
// none where the text holds anything this reader leaves to the library (an error of any kind,
// a key given twice), which then reads it or tells the error.
std::optional<Json> readStoreJson(const QByteArray& text);

} // namespace gp
