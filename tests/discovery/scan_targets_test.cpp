// The address texts and target lists of the scans: the strict IPv4 reading, the range, the
// subnet representatives and a sweep's hosts.

#include "discovery/scan/ipv4.h"
#include "discovery/scan/scan_targets.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace gp;

namespace {

// Both ends are included, so 1 to 254 gives 254 addresses. A start above the end gives an empty
// list.
QStringList ips(const QString& prefix, int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << prefix + QString::number(i);
    return out;
}

} // namespace

TEST(Ipv4Test, OnlyFourCanonicalDecimalPartsParse) {
    const std::vector<std::pair<QString, std::optional<std::uint32_t>>> cases = {
        {"192.168.1.10", 0xC0A8010Au},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"10.0.0.256", std::nullopt},
        {"0x0a.0.0.1", std::nullopt},
        {"010.0.0.1", std::nullopt},
        {"10.1", std::nullopt},
        {"10.0.0.1.2", std::nullopt},
        {"+1.0.0.1", std::nullopt},
        {"1.0.0.-1", std::nullopt},
        {" 1.0.0.1", std::nullopt},
        {"1..0.1", std::nullopt},
        {"١.0.0.1", std::nullopt}, // a digit of another script
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseIPv4(text), expected) << text.toStdString();
        EXPECT_EQ(isIPv4Address(text), expected.has_value()) << text.toStdString();
        if (expected) {
            // Since each address has one accepted spelling, turning the number back into text must
            // give exactly the input.
            EXPECT_EQ(numberToIp(*expected), text);
        }
    }
}

TEST(ScanTargetsTest, RangeTextsGiveTheirBoundsOrNothing) {
    using Bounds = std::optional<std::pair<QString, QString>>;
    const std::vector<std::pair<QString, Bounds>> cases = {
        {"192.168.1.10-40", std::pair{"192.168.1.10", "192.168.1.40"}},
        {" 192.168.1.10 - 192.168.2.5 ", std::pair{"192.168.1.10", "192.168.2.5"}},
        {"192.168.1.250-3", std::nullopt}, // runs backwards
        {"10.0.0.1", std::nullopt},
        {"10.0.1-5", std::nullopt},
        {"10.0.0.1-2-3", std::nullopt},
        {"10.0.0.256-3", std::nullopt},
        {"0x0a.0.0.1-3", std::nullopt},
        {"010.0.0.1-3", std::nullopt},
        {"10.0.0.1-300", std::nullopt}, // a last byte is an octet too
        {"10.0.0.1-03", std::nullopt},
        {"10.0.0.1-10.0.0.0x5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto bounds = parseIpRange(text);
        // Stops the test on a mismatch, because the lines below read both values once one of them
        // is known to exist.
        ASSERT_EQ(bounds.has_value(), expected.has_value()) << text.toStdString();
        if (bounds) {
            EXPECT_EQ(numberToIp(bounds->first), expected->first) << text.toStdString();
            EXPECT_EQ(numberToIp(bounds->second), expected->second) << text.toStdString();
        }
    }
}

// The first range has 246 addresses from .10 to .255 and six from .0 to .5, 252 together. Leaving
// out .255, .0 and the known .20 gives 249.
TEST(ScanTargetsTest, RangeTargetsSkipTheEdgesAndTheKnownAndStopAtTheLimit) {
    const auto across = parseIpRange("192.168.1.10-192.168.2.5");
    const RangeTargets two = rangeTargets(across->first, across->second, {"192.168.1.20"});
    EXPECT_FALSE(two.cut);
    EXPECT_EQ(two.targets.size(), 249); // 252 addresses, without .255, .0 and the known one
    EXPECT_FALSE(two.targets.contains("192.168.1.255"));
    EXPECT_FALSE(two.targets.contains("192.168.2.0"));
    EXPECT_EQ(two.targets.first(), "192.168.1.10");
    EXPECT_EQ(two.targets.last(), "192.168.2.5");

    // The whole address space is cut at once to its first 4096 addresses (16 /24s).
    const auto everything = parseIpRange("0.0.0.1-255.255.255.254");
    ASSERT_TRUE(everything);
    const RangeTargets cut = rangeTargets(everything->first, everything->second, {});
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.targets.size(), 16 * 254);
    EXPECT_EQ(cut.targets.last(), "0.0.15.254");
}

TEST(ScanTargetsTest, SubnetsAreRepresentedByTheirFirstAddress) {
    EXPECT_EQ(subnetRepresentatives({"192.168.1.5", "10.0.0.7", "192.168.1.9", "bad", "10.0.1.1"}),
              (QStringList{"192.168.1.5", "10.0.0.7", "10.0.1.1"}));
}

// The candidates are .1 to .254 of the given address's subnet. Without the address itself and the
// two known ones, 251 remain, in ascending order.
TEST(ScanTargetsTest, ASweepProbesTheUnknownHostsOfItsSubnet) {
    const QStringList all = sweepTargets("10.0.0.7", {"10.0.0.1", "10.0.0.200"});
    QStringList expected = ips("10.0.0.", 2, 254);
    expected.removeAll("10.0.0.7");
    expected.removeAll("10.0.0.200");
    EXPECT_EQ(all, expected);

    // Every host known: only its own address, whose probe meets the own server.
    const QStringList known = ips("10.0.0.", 1, 254);
    EXPECT_EQ(sweepTargets("10.0.0.7", QSet<QString>(known.cbegin(), known.cend())),
              QStringList{"10.0.0.7"});
    // A text that is not a full address has no subnet to sweep, so the own-address fallback does
    // not apply either.
    EXPECT_TRUE(sweepTargets("10.0.0", {}).isEmpty());
}

// Each sweep gets 256 divided by the number of subnets, rounded down, but at most 85 and at least
// 1. Five subnets get 51 each, 255 together; one subnet gets 85 and not 256; for 300 the division
// gives 0 and the limit is 1.
TEST(ScanTargetsTest, ParallelSweepsShareAtMost256Requests) {
    const std::vector<std::pair<int, int>> cases = {{1, 85}, {2, 85},  {3, 85}, {4, 64},
                                                    {5, 51}, {256, 1}, {300, 1}};
    for (const auto& [subnets, limit] : cases)
        EXPECT_EQ(sweepLimit(subnets), limit) << subnets;
}
