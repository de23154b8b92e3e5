/*
 * Drives a token-bucket limiter by hand: a test drains the bucket of an address, moves a
 * ManualClock and checks which request passes next. The number given to the limiter is both the
 * size of a burst and the tokens regained per minute, so 60 gives one a second and 10 gives one
 * every 6 s. Nothing here sleeps, as time moves through clock->advance alone.
 */
#include "peer_link/server/rate_limiter.h"

#include <gtest/gtest.h>

using namespace gp;
using namespace std::chrono_literals;

namespace {

int allowedOf(RateLimiter& limiter, int attempts, const QString& address = "10.0.0.1") {
    int allowed = 0;
    for (int i = 0; i < attempts; ++i)
        allowed += limiter.allow(address) ? 1 : 0;
    return allowed;
}
} // namespace

TEST(RateLimiter, InfoAllowsSixtyAtOnceThenOneASecond) {
    auto clock = std::make_shared<ManualClock>();
    RateLimiter info(60, clock);
    EXPECT_EQ(allowedOf(info, 60), 60);
    EXPECT_FALSE(info.allow("10.0.0.1")) << "the 61st request within a second";
    EXPECT_TRUE(info.allow("10.0.0.2")) << "other addresses have buckets of their own";
    clock->advance(1s);
    EXPECT_TRUE(info.allow("10.0.0.1"));
    EXPECT_FALSE(info.allow("10.0.0.1"));
}

TEST(RateLimiter, TheFractionOfATokenIsLostAtARefill) {
    auto clock = std::make_shared<ManualClock>();
    RateLimiter info(60, clock);
    // The 61st attempt is refused, which shows the bucket to be empty before the clock moves.
    allowedOf(info, 61);
    clock->advance(1500ms); // 1.5 tokens earned: one is added, the half is dropped
    EXPECT_EQ(allowedOf(info, 2), 1);
    clock->advance(500ms); // only half a token since the refill
    EXPECT_FALSE(info.allow("10.0.0.1"));
    clock->advance(500ms);
    EXPECT_TRUE(info.allow("10.0.0.1"));
}

TEST(RateLimiter, ARefusedRequestDoesNotMoveTheRefill) {
    auto clock = std::make_shared<ManualClock>();
    RateLimiter pair(10, clock); // one token every 6 s
    allowedOf(pair, 10);
    // Refused at 1 s, 2 s and so on to 5 s. If a refusal restarted the wait, the request at 6 s
    // would be refused as well.
    for (int i = 0; i < 5; ++i) {
        clock->advance(1s);
        EXPECT_FALSE(pair.allow("10.0.0.1"));
    }
    clock->advance(1s);
    EXPECT_TRUE(pair.allow("10.0.0.1")) << "6 s after the last refill";
}

TEST(RateLimiter, CaptureAndPreUploadShareOneBucket) {
    auto clock = std::make_shared<ManualClock>();
    RateLimiter transfer(20, clock);
    EXPECT_EQ(allowedOf(transfer, 15), 15); // captures
    EXPECT_EQ(allowedOf(transfer, 5), 5);   // pre-uploads
    EXPECT_FALSE(transfer.allow("10.0.0.1")) << "the 21st request";
}

TEST(RateLimiter, IdleBucketsAreDroppedAfterTwoWindows) {
    struct Case {
        std::chrono::seconds idle;
        bool kept;
    };
    for (const Case c : {Case{120s, true}, Case{121s, false}}) {
        auto clock = std::make_shared<ManualClock>();
        RateLimiter info(60, clock);
        allowedOf(info, 60);
        clock->advance(c.idle);
        // The request comes from another address, so the drained bucket is judged by its idle time
        // and not renewed by a request of its own.
        info.allow("10.0.0.9"); // any check sweeps the whole limiter
        EXPECT_EQ(info.buckets().contains("10.0.0.1"), c.kept) << c.idle.count() << " s idle";
    }
}
