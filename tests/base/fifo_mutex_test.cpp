#include "base/fifo_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vakr::base::FifoMutex;

// Waits (bounded) until the mutex has handed out `count` tickets. It sleeps between looks: a
// loop that only yields can keep taking the mutex's inner lock before the thread that needs it
// runs (Windows' locks are not fair), and then no ticket is ever taken.
bool wait_queued(const FifoMutex<std::vector<int>>& mutex, std::uint64_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mutex.queued() < count) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(FifoMutex, ServesContendingThreadsInArrivalOrder) {
    FifoMutex<std::vector<int>> mutex;
    // The threads are joined after the holder has let go, also when an assertion ends the test.
    std::vector<std::jthread> threads;
    auto holder = mutex.lock();
    constexpr int kThreads = 12;
    // Each thread queues only after the previous one took its ticket, so the arrival order is
    // known: 0, 1, 2, ...
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&mutex, i] { mutex.lock()->push_back(i); });
        ASSERT_TRUE(wait_queued(mutex, static_cast<std::uint64_t>(i) + 2));
    }
    holder->push_back(-1);
    holder.unlock();
    threads.clear();  // joins

    std::vector<int> expected{-1};
    for (int i = 0; i < kThreads; ++i)
        expected.push_back(i);
    EXPECT_EQ(*mutex.lock(), expected);
}

TEST(FifoMutex, ReacquiringQueuesBehindThoseWhoAskedMeanwhile) {
    FifoMutex<std::vector<int>> mutex;
    std::jthread other;  // joined after the guard has let go
    auto guard = mutex.lock();
    guard->push_back(1);
    {
        other = std::jthread([&mutex] { mutex.lock()->push_back(2); });
        ASSERT_TRUE(wait_queued(mutex, 2));
    }
    guard.unlock();
    EXPECT_FALSE(guard.owns_lock());
    guard.lock();  // must wait for `other`, which asked first
    EXPECT_TRUE(guard.owns_lock());
    guard->push_back(3);
    EXPECT_EQ(*guard, (std::vector<int>{1, 2, 3}));
}

TEST(FifoMutex, MutualExclusionUnderLoad) {
    FifoMutex<std::vector<int>> mutex(1, 0);  // one counter
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&mutex] {
                for (int i = 0; i < 2000; ++i) {
                    auto guard = mutex.lock();
                    const int seen = (*guard)[0];
                    std::this_thread::yield();
                    (*guard)[0] = seen + 1;
                }
            });
        }
    }
    EXPECT_EQ((*mutex.lock())[0], 16000);
    EXPECT_EQ(mutex.queued(), 0u);
}

TEST(FifoMutex, MovedGuardReleasesOnce) {
    FifoMutex<std::vector<int>> mutex;
    {
        auto first = mutex.lock();
        auto second = std::move(first);
        EXPECT_FALSE(first.owns_lock());
        EXPECT_TRUE(second.owns_lock());
        EXPECT_EQ(mutex.queued(), 1u);
    }
    EXPECT_EQ(mutex.queued(), 0u);
    // Still usable: a double release would have skipped a ticket and this would hang.
    std::jthread t([&mutex] { mutex.lock()->push_back(7); });
    t.join();
    EXPECT_EQ(*mutex.lock(), std::vector<int>{7});
}

}  // namespace
