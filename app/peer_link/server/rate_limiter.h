#pragma once
// Per-address token buckets that limit how often a route may be called.

#include <QHash>
#include <QString>

#include <chrono>
#include <memory>

namespace gp {

// A clock that only moves forward: changing the wall clock can neither lock an address out
// nor hand it a burst. Tests pass a fake.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::microseconds now() const = 0;

    static std::shared_ptr<const MonotonicClock> system();
};

struct RateBucket {
    int tokens = 0;
    // When the bucket was created or last gained at least one token.
    std::chrono::microseconds last{0};
    bool operator==(const RateBucket&) const = default;
};

// One bucket of `capacity` tokens per remote address, refilled by `capacity` per window.
class RateLimiter {
public:
    static constexpr std::chrono::seconds kWindow{60};

    RateLimiter(int capacity, std::shared_ptr<const MonotonicClock> clock);

    // Takes one token for the address or refuses.
    bool allow(const QString& address);

    int capacity() const { return m_capacity; }
    const QHash<QString, RateBucket>& buckets() const { return m_buckets; }

private:
    int m_capacity;
    std::shared_ptr<const MonotonicClock> m_clock;
    QHash<QString, RateBucket> m_buckets;
};

inline bool allowRequest(RateLimiter& limiter, const QString& address) {
    return limiter.allow(address);
}

} // namespace gp
