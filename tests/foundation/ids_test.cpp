/*
 * Checks the form, uniqueness and order of generated ids, which are UUIDs written as 32 lower-case
 * hex digits without dashes. The time-based ones are also decoded to compare their clock value
 * with the system's.
 */
#include "foundation/ids/uuid.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

using namespace gp;

namespace {

// The 60-bit time of a version 1 UUID, in 100 ns since 1582-10-15.
std::uint64_t timeOf(const QString& hex) {
    // A version 1 UUID stores its lowest time bits first, so the parts are put back in reverse.
    // The mask drops the version digit: 0x11EE becomes 0x01EE.
    const std::uint64_t low = hex.mid(0, 8).toULongLong(nullptr, 16);
    const std::uint64_t mid = hex.mid(8, 4).toULongLong(nullptr, 16);
    const std::uint64_t high = hex.mid(12, 4).toULongLong(nullptr, 16) & 0x0FFF;
    return (high << 48) | (mid << 32) | low;
}

// A failed ASSERT leaves this helper, not the calling test.
void expectWellFormed(const QString& id, char version) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(id[12], QLatin1Char(version)) << id.toStdString();
    EXPECT_TRUE(QStringLiteral("89ab").contains(id[16]))
        << "RFC 4122 variant: " << id.toStdString();
}

TEST(Ids, TimeBasedIdsAreUniqueAndTimeOrdered) {
    const auto unixNow = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    QSet<QString> seen;
    std::uint64_t previous = 0;
    // Many more ids than the clock has distinct readings in this loop.
    for (int i = 0; i < 20000; ++i) {
        const QString id = newTimeBasedId();
        expectWellFormed(id, '1');
        EXPECT_FALSE(seen.contains(id));
        seen.insert(id);
        const std::uint64_t time = timeOf(id);
        // Strictly greater, so ids made within one clock reading must still get different times.
        EXPECT_GT(time, previous);
        previous = time;
        if (i == 0) {
            // The time is this moment's, counted from the UUID epoch.
            const std::int64_t unixMicros =
                static_cast<std::int64_t>(time - 0x01B21DD213814000ULL) / 10;
            // Dividing by 10 turned 100 ns steps into microseconds; the ids may be up to a minute
            // off.
            EXPECT_LT(std::llabs(unixMicros - unixNow), 60LL * 1000 * 1000);
        }
    }
}

TEST(Ids, RandomIdsAreVersion4AndUnique) {
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = newRandomId();
        expectWellFormed(id, '4');
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000);
}

} // namespace
