// Address texts from peers and the user: the strict parser reads back what it prints, and a range
// never yields more targets than the cap.

#include "discovery/scan/ipv4.h"
#include "discovery/scan/scan_targets.h"
#include "fuzz/fuzz_target.h"

GP_FUZZ_TARGET(ipv4) {
    const QString text = QString::fromUtf8(gp::fuzz::bytes(data, size));
    if (const auto number = gp::parseIPv4(text)) {
        const QString printed = gp::numberToIp(*number);
        GP_FUZZ_CHECK(printed == text);
        GP_FUZZ_CHECK(gp::parseIPv4(printed) == number);
    }
    if (const auto range = gp::parseIpRange(text)) {
        GP_FUZZ_CHECK(range->first <= range->second);
        const gp::RangeTargets targets = gp::rangeTargets(range->first, range->second, {});
        GP_FUZZ_CHECK(targets.targets.size() <= qsizetype(gp::kMaxRangeAddresses));
        const QString printed =
            gp::numberToIp(range->first) + QLatin1Char('-') + gp::numberToIp(range->second);
        GP_FUZZ_CHECK(gp::parseIpRange(printed) == range);
        for (const QString& target : targets.targets)
            GP_FUZZ_CHECK(gp::parseIPv4(target).has_value());
    }
    return 0;
}
