#pragma once
// The protocol version this device speaks and the rule for accepting a peer's.

#include <QString>

namespace gp {

inline const QString kProtocolVersion = QStringLiteral("G10");

// Only the first letter is compared: peers of the same protocol family differ in the digits.
inline bool isCompatibleVersion(const QString& version) {
    return !version.isEmpty() && version.front() == kProtocolVersion.front();
}

} // namespace gp
