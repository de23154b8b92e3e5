#pragma once
// Which addresses a scan dials: the user's range, the representatives of the local /24
// subnets and a sweep's hosts. Every address is the canonical text of the strict parser.

#include <QSet>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace gp {

// A range is scanned only up to this many addresses from its first one.
inline constexpr std::uint32_t kMaxRangeAddresses = 4096;

// "a.b.c.d-e" (a last byte) or "a.b.c.d-a.b.c.d"; none when any part does not parse or the
// range runs backwards.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parseIpRange(const QString& text);

// The first address seen of every distinct /24, in first-seen order; texts that do not parse
// are skipped.
QStringList subnetRepresentatives(const QStringList& addresses);

struct RangeTargets {
    QStringList targets;
    // Whether the range held more than kMaxRangeAddresses addresses.
    bool cut = false;
};
// The range's addresses in ascending order without .0 and .255 and without the excluded ones;
// only the first kMaxRangeAddresses addresses of the range are looked at.
RangeTargets rangeTargets(std::uint32_t first, std::uint32_t last, const QSet<QString>& excluded);

// The hosts .1 to .254 of the local address's /24 without the address itself and the
// excluded ones; the address alone when none remains (its probe meets the own server). Empty
// when the local address does not parse.
QStringList sweepTargets(const QString& localIp, const QSet<QString>& excluded);

// The pool limit of each of n sweeps that run at once: together they keep at most 256
// requests open.
int sweepLimit(int subnets);

} // namespace gp
