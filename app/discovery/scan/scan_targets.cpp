/*
 * Turns range texts and local addresses into the IPv4 addresses a scan dials. Addresses are
 * computed as 32-bit numbers, where masking off the low byte gives the /24, and go back to text
 * through numberToIp, so the excluded sets must hold that same spelling to match. The functions
 * share no state; parseIpRange delivers the ordered pair that rangeTargets needs.
 */
#include "discovery/scan/scan_targets.h"

#include "discovery/scan/ipv4.h"

#include <algorithm>

namespace gp {

namespace {

// A last byte: one to three decimal digits, no leading zero, at most 255.
std::optional<std::uint32_t> parseLastByte(const QString& text) {
    // The full address parser checks the byte: "7" yields 7, while "256" or an empty text yields
    // none.
    const auto value = parseIPv4(QStringLiteral("0.0.0.") + text);
    return value ? std::optional<std::uint32_t>(*value & 0xFF) : std::nullopt;
}

} // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> parseIpRange(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return std::nullopt;
    const auto first = parseIPv4(parts[0].trimmed());
    if (!first)
        return std::nullopt;
    const QString second = parts[1].trimmed();
    std::optional<std::uint32_t> last;
    // Without a dot the second part is a last byte: a.b.c.10-20 keeps the upper 24 bits of the
    // first address and ends at a.b.c.20.
    if (!second.contains(QLatin1Char('.'))) {
        if (const auto byte = parseLastByte(second))
            last = (*first & 0xFFFFFF00u) + *byte;
    } else {
        last = parseIPv4(second);
    }
    if (!last || *last < *first)
        return std::nullopt;
    return std::make_pair(*first, *last);
}

QStringList subnetRepresentatives(const QStringList& addresses) {
    QSet<std::uint32_t> seen;
    QStringList out;
    for (const QString& address : addresses) {
        const auto number = parseIPv4(address);
        if (!number)
            continue;
        const std::uint32_t subnet = *number & 0xFFFFFF00u;
        if (seen.contains(subnet))
            continue;
        seen.insert(subnet);
        out << address;
    }
    return out;
}

RangeTargets rangeTargets(std::uint32_t first, std::uint32_t last, const QSet<QString>& excluded) {
    RangeTargets out;
    // Needs first <= last. 64 bits, since the whole address space holds 2^32 addresses, which
    // wraps to 0 in 32.
    const std::uint64_t size = std::uint64_t(last) - first + 1;
    out.cut = size > kMaxRangeAddresses;
    const std::uint32_t end = out.cut ? first + (kMaxRangeAddresses - 1) : last;
    // A 32-bit counter could never pass an end of 0xFFFFFFFF.
    for (std::uint64_t n = first; n <= end; ++n) {
        const auto byte = n & 0xFF;
        if (byte == 0 || byte == 255)
            continue;
        const QString address = numberToIp(std::uint32_t(n));
        if (!excluded.contains(address))
            out.targets << address;
    }
    return out;
}

QStringList sweepTargets(const QString& localIp, const QSet<QString>& excluded) {
    const auto local = parseIPv4(localIp);
    if (!local)
        return {};
    const std::uint32_t base = *local & 0xFFFFFF00u;
    const QString own = numberToIp(*local);
    QStringList out;
    for (std::uint32_t host = 1; host <= 254; ++host) {
        const QString address = numberToIp(base + host);
        if (address != own && !excluded.contains(address))
            out << address;
    }
    if (out.isEmpty())
        out << own;
    return out;
}

int sweepLimit(int subnets) {
    // One subnet gets 85, four get 64 each; 300 give 256 / 300 = 0, raised to 1.
    return std::min(85, std::max(1, 256 / std::max(1, subnets)));
}

} // namespace gp
