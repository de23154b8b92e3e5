#pragma once
// A text that a peer chose (a datagram's field, a claimed fingerprint, an alias, a message), as
// a log line shows it: a peer may send kilobytes of it at will, many times a second.

#include <QString>

namespace gp {

// How much of a peer's text a log line keeps: far more than any honest field (a fingerprint
// has 64 characters, an alias a few dozen).
inline constexpr qsizetype kLoggedPeerFieldLength = 256;

// The text itself when it fits; else its first kLoggedPeerFieldLength characters followed by
// "... (<N> characters)".
inline QString loggedPeerField(const QString& text) {
    if (text.size() <= kLoggedPeerFieldLength)
        return text;
    return text.left(kLoggedPeerFieldLength) +
           QStringLiteral("... (%1 characters)").arg(text.size());
}

} // namespace gp
