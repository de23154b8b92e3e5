#pragma once
// Per-address token buckets that limit how often a route may be called.

#include "foundation/timing/clock.h"

#include <QHash>
#include <QString>

namespace gp {

struct RateBucket {
    int tokens = 0;
    // When the bucket was created or last gained at least one token.
    Clock::TimePoint last{};
    bool operator==(const RateBucket&) const = default;
};

// One bucket of `capacity` tokens per remote address, refilled by `capacity` per window. The
// clock is monotonic, so changing the wall clock can neither lock an address out nor hand it a
// burst.
class RateLimiter {
public:
    static constexpr std::chrono::seconds kWindow{60};

    RateLimiter(int capacity, std::shared_ptr<const Clock> clock);

    // Takes one token for the address or refuses.
    bool allow(const QString& address);

    int capacity() const { return m_capacity; }
    const QHash<QString, RateBucket>& buckets() const { return m_buckets; }

private:
    int m_capacity;
    std::shared_ptr<const Clock> m_clock;
    QHash<QString, RateBucket> m_buckets;
};

inline bool allowRequest(RateLimiter& limiter, const QString& address) {
    return limiter.allow(address);
}

} // namespace gp
