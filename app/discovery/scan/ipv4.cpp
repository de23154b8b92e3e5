/*
 * Converts between dotted IPv4 text and a 32-bit number with the first octet in the highest byte.
 */
#include "discovery/scan/ipv4.h"

#include <QStringList>

namespace gp {

std::optional<std::uint32_t> parseIPv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    // Empty parts are kept by the split, so "1.2.3.4." has five parts and fails here, while
    // "1..2.3" has four and fails at the empty one.
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QString& part : parts) {
        // At most three digits also keeps octet at 999 or less, far from overflow.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return std::nullopt;
        int octet = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            octet = octet * 10 + (c.unicode() - u'0');
        }
        if (octet > 255)
            return std::nullopt;
        value = (value << 8) | std::uint32_t(octet);
    }
    return value;
}

bool isIPv4Address(const QString& text) {
    return parseIPv4(text).has_value();
}

QString numberToIp(std::uint32_t number) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(number >> 24)
        .arg((number >> 16) & 0xFF)
        .arg((number >> 8) & 0xFF)
        .arg(number & 0xFF);
}

} // namespace gp
