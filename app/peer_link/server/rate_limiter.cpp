#include "peer_link/server/rate_limiter.h"

#include <algorithm>

namespace gp {

RateLimiter::RateLimiter(int capacity, std::shared_ptr<const Clock> clock)
    : m_capacity(capacity), m_clock(std::move(clock)) {}

bool RateLimiter::allow(const QString& address) {
    const auto now = m_clock->now();
    // Buckets untouched for more than two windows are forgotten; exactly two keeps them.
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (now - it->last > 2 * kWindow)
            it = m_buckets.erase(it);
        else
            ++it;
    }

    RateBucket bucket;
    if (const auto it = m_buckets.constFind(address); it != m_buckets.cend()) {
        bucket = *it;
        const std::int64_t elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(now - bucket.last).count();
        const std::int64_t windowMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(kWindow).count();
        // The fraction of a token not yet earned is lost once a refill adds a whole one.
        const std::int64_t added = std::int64_t(m_capacity) * elapsed / windowMicros;
        if (added >= 1) {
            bucket.tokens = static_cast<int>(std::min<std::int64_t>(
                m_capacity, std::max<std::int64_t>(0, bucket.tokens + added)));
            bucket.last = now;
        }
    } else {
        bucket = {m_capacity, now};
    }

    if (bucket.tokens < 1) {
        m_buckets.insert(address, bucket);
        return false;
    }
    --bucket.tokens;
    m_buckets.insert(address, bucket);
    return true;
}

} // namespace gp
