#pragma once
// The one reading of IPv4 address texts for everything discovery dials or compares: four
// decimal parts of 0-255, no sign, no leading zero, no blanks. Hex, octal and short forms
// ("10.1") are refused, so a text never names another address than the one it shows.

#include <QString>

#include <cstdint>
#include <optional>

namespace gp {

std::optional<std::uint32_t> parseIPv4(const QString& text);
bool isIPv4Address(const QString& text);
// The canonical dotted text of a number.
QString numberToIp(std::uint32_t number);

} // namespace gp
