#pragma once
// What the look-up dialog's address field names: a dotted IPv4 address and, after a colon, an
// optional port. Only such an address is ever dialled, so a typed host name is never resolved
// and no text can change the request's path.

#include <QString>

#include <optional>

namespace gp {

struct LookUpTarget {
    QString ip;
    int port = 0;
    bool operator==(const LookUpTarget&) const = default;
};

// The trimmed text split at ":": the address, then the port when the second part reads as a
// decimal integer, else `portSetting`. None for anything that is not a strict IPv4 address, for
// a port outside 1..65535 and for more than one colon.
std::optional<LookUpTarget> parseLookUpAddress(const QString& text, int portSetting);

} // namespace gp
