/*
 * Tests CancelSignal, a one-slot notification that notify sets and that wait_until or try_take
 * consumes. Waits are timed against an injected ManualClock, so a deadline is reached only when
 * the test advances that clock. An optional waker callback is also called on each notify, without
 * taking the stored notification.
 */
#include "service/cancel_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"

namespace {

using namespace std::chrono_literals;
using vakr::base::ManualClock;
using vakr::service::CancelSignal;

// Two notifies collapse into one stored flag. The first wait takes it at once, try_take then finds
// nothing, and a wait whose deadline equals now returns false without blocking.
TEST(CancelSignal, StoresOneNotificationForTheNextWait) {
    ManualClock clock;
    CancelSignal signal;
    signal.notify();
    signal.notify();  // still one
    EXPECT_TRUE(signal.wait_until(clock, clock.now() + 300s));
    EXPECT_FALSE(signal.try_take());
    EXPECT_FALSE(signal.wait_until(clock, clock.now()));  // deadline already reached
}

TEST(CancelSignal, NotifyEndsAWaitInProgress) {
    ManualClock clock;
    CancelSignal signal;
    std::atomic<int> outcome = -1;
    std::jthread waiter([&] { outcome = signal.wait_until(clock, clock.now() + 300s) ? 1 : 0; });
    // wait_for_sleepers(1) returns once the waiter is asleep on the clock, so the notify below
    // ends a wait in progress rather than being stored beforehand.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    signal.notify();
    waiter.join();
    EXPECT_EQ(outcome, 1);
}

TEST(CancelSignal, WaitEndsAtTheDeadlineOfTheInjectedClock) {
    ManualClock clock;
    CancelSignal signal;
    std::atomic<int> outcome = -1;
    const auto deadline = clock.now() + 300s;
    std::jthread waiter([&] { outcome = signal.wait_until(clock, deadline) ? 1 : 0; });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // At 299 s the deadline is still 1 s away. The real 20 ms sleep gives a waiter that woke too
    // early time to show up as a changed outcome.
    clock.advance(299s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outcome, -1);
    clock.advance(1s);
    waiter.join();
    EXPECT_EQ(outcome, 0);
    // A notification after the time-out is kept for the next wait.
    signal.notify();
    EXPECT_TRUE(signal.try_take());
}

// The waker runs on the notifying thread, so wakes can be read right after each notify without
// synchronisation.
TEST(CancelSignal, AWakerHearsEachNotifyAndNoneAfterItsRemoval) {
    CancelSignal signal;
    int wakes = 0;
    signal.set_waker([&] { ++wakes; });
    signal.notify();
    signal.notify();
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(signal.try_take()) << "the waker hands the news on; the signal still keeps it";
    // An empty callable removes the waker but leaves notify's stored flag working as before.
    signal.set_waker({});
    signal.notify();
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(signal.try_take());
}

}  // namespace
