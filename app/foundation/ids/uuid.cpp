/*
 * Makes ids of 32 lower-case hex digits without dashes, either time-based (UUID version 1) or
 * random. A time-based id draws on one process-wide state: under its mutex the node and clock
 * sequence are seeded on first use and a fresh timestamp is claimed. The bytes are then laid out
 * from local copies, outside the lock. Ids of one run share node and sequence, so the timestamp
 * alone tells them apart.
 */
#include "foundation/ids/uuid.h"

#include <QRandomGenerator>
#include <QUuid>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace gp {

namespace {
// 100 ns intervals between the UUID epoch (1582-10-15) and the Unix epoch.
constexpr std::uint64_t kGregorianOffset = 0x01B21DD213814000ULL;

struct TimeBasedState {
    std::mutex mutex;
    std::uint64_t lastTime = 0;
    std::uint16_t clockSequence = 0;
    std::array<std::uint8_t, 6> node{};
    bool seeded = false;
};

TimeBasedState& timeBasedState() {
    static TimeBasedState state;
    return state;
}

std::uint64_t nowIn100ns() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // One second after the Unix epoch is 10,000,000 ticks, to which the offset is added.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return static_cast<std::uint64_t>(ticks) + kGregorianOffset;
}

QString hexOf(const std::array<std::uint8_t, 16>& bytes) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex());
}
} // namespace

QString newTimeBasedId() {
    auto& state = timeBasedState();
    std::uint64_t time;
    std::uint16_t sequence;
    std::array<std::uint8_t, 6> node;
    {
        std::lock_guard lock(state.mutex);
        if (!state.seeded) {
            // No hardware address is exposed: a random node id with the multicast bit set,
            // and a random clock sequence, as RFC 4122 allows.
            auto* random = QRandomGenerator::system();
            // The range is 14 bits, 0 to 0x3FFF, because the variant takes the top two bits of the
            // 16-bit field.
            state.clockSequence = static_cast<std::uint16_t>(random->bounded(0x4000));
            for (auto& b : state.node)
                b = static_cast<std::uint8_t>(random->bounded(256));
            state.node[0] |= 0x01;
            state.seeded = true;
        }
        time = nowIn100ns();
        // A clock that stands still or steps back still gives ordered, distinct ids.
        if (time <= state.lastTime)
            time = state.lastTime + 1;
        // This can run ahead of the clock: three calls that read the same tick T get T, T+1 and
        // T+2.
        state.lastTime = time;
        sequence = state.clockSequence;
        node = state.node;
    }
    const auto timeLow = static_cast<std::uint32_t>(time & 0xFFFFFFFFULL);
    const auto timeMid = static_cast<std::uint16_t>((time >> 32) & 0xFFFF);
    // The top four bits of the time give way to version 1. For time 0x01B21DD213814000 the parts
    // are 13814000, 1DD2 and 11B2, so the id starts "138140001dd211b2". The low part comes first,
    // so sorting ids as text does not sort them by time.
    const auto timeHigh = static_cast<std::uint16_t>(((time >> 48) & 0x0FFF) | 0x1000);
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(timeLow >> 24);
    bytes[1] = static_cast<std::uint8_t>(timeLow >> 16);
    bytes[2] = static_cast<std::uint8_t>(timeLow >> 8);
    bytes[3] = static_cast<std::uint8_t>(timeLow);
    bytes[4] = static_cast<std::uint8_t>(timeMid >> 8);
    bytes[5] = static_cast<std::uint8_t>(timeMid);
    bytes[6] = static_cast<std::uint8_t>(timeHigh >> 8);
    bytes[7] = static_cast<std::uint8_t>(timeHigh);
    bytes[8] = static_cast<std::uint8_t>(((sequence >> 8) & 0x3F) | 0x80); // RFC 4122 variant
    bytes[9] = static_cast<std::uint8_t>(sequence);
    for (std::size_t i = 0; i < node.size(); ++i)
        bytes[10 + i] = node[i];
    return hexOf(bytes);
}

QString newRandomId() {
    // Id128 leaves out braces and dashes, which gives the same 32-digit shape as hexOf.
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace gp
