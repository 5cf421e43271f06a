// The ticker's grid: first tick at once, catch-up after an overrun, no drift. Driven by the
// manual clock, so it takes milliseconds.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "desktop/refresh_ticker.h"

namespace vakr::desktop {
namespace {

using namespace std::chrono_literals;

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<base::Clock::time_point> ticks;

    std::size_t record(base::Clock::time_point at) {
        std::lock_guard lock(mutex);
        ticks.push_back(at);
        changed.notify_all();
        return ticks.size();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return ticks.size();
    }
    // Waits (in real time, bounded) until `n` ticks ran, then until the ticker sleeps again.
    bool settle(base::ManualClock& clock, std::size_t n) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 10s, [&] { return ticks.size() >= n; }))
            return false;
        lock.unlock();
        return clock.wait_for_sleepers(1);
    }
};

TEST(RefreshTicker, FirstTickRunsAtOnce) {
    base::ManualClock clock;
    const auto start = clock.now();
    Recorder recorder;
    std::thread ticker([&] {
        run_on_grid(clock, k_tick_period, [&] { return recorder.record(clock.now()) < 2; });
    });
    // The first tick needs no advance of the clock; the second waits on the grid.
    ASSERT_TRUE(recorder.settle(clock, 1));
    EXPECT_EQ(recorder.count(), 1u);
    clock.advance(1999ms);
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(recorder.count(), 1u) << "the second tick is not due before 2 s";
    clock.advance(1ms);
    ticker.join();
    ASSERT_EQ(recorder.ticks.size(), 2u);
    EXPECT_EQ(recorder.ticks[0], start);
    EXPECT_EQ(recorder.ticks[1], start + 2s);
}

TEST(RefreshTicker, OverrunCatchesUpOnTheSameGrid) {
    base::ManualClock clock;
    const auto start = clock.now();
    Recorder recorder;
    std::thread ticker([&] {
        run_on_grid(clock, k_tick_period, [&] {
            const std::size_t n = recorder.record(clock.now());
            if (n == 2)
                clock.advance(7s);  // the second run takes 7 seconds
            return n < 7;
        });
    });
    ASSERT_TRUE(recorder.settle(clock, 1));
    clock.advance(2s);  // tick 2 at +2 s, which runs until +9 s
    // Ticks due at +4, +6 and +8 follow at once; the one at +10 waits.
    ASSERT_TRUE(recorder.settle(clock, 5));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.count(), 5u);
    clock.advance(1s);  // +10 s
    ASSERT_TRUE(recorder.settle(clock, 6));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.count(), 6u);
    clock.advance(2s);  // +12 s
    ticker.join();
    const std::vector<base::Clock::time_point> expected = {
        start, start + 2s, start + 9s, start + 9s, start + 9s, start + 10s, start + 12s};
    EXPECT_EQ(recorder.ticks, expected);
}

}  // namespace
}  // namespace vakr::desktop
