/*
 * Tests ManualClock, whose time moves only through advance. A thread in sleep_until stays blocked
 * until advance reaches its deadline, and wait_for_sleepers lets the test hold off advancing until
 * that thread is actually asleep.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vakr::base::ManualClock;

TEST(ManualClock, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
    ManualClock clock;
    const auto start = clock.now();
    std::atomic<bool> woke = false;
    std::jthread sleeper([&] {
        clock.sleep_until(start + 300s);
        woke = true;
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(299s);
    // The real pause only gives a sleeper that woke too early time to show it.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke);
    clock.advance(1s);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.now() - start, 300s);
}

TEST(ManualClock, SleepUntilThePastReturnsAtOnce) {
    ManualClock clock;
    clock.sleep_until(clock.now());
    clock.sleep_until(clock.now() - 1s);
    EXPECT_EQ(clock.sleepers(), 0u);
}

}  // namespace
