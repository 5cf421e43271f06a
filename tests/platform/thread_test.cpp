#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace vakr::platform {
namespace {

using namespace std::chrono_literals;

// Every task a program starts must run: a command whose thread never starts is a call that is
// never answered. Many in a row, each awaited, as commands come.
TEST(DetachedThread, EveryOneOfManyRuns) {
    std::mutex mutex;
    std::condition_variable ran;
    int count = 0;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(start_detached_thread([&] {
            std::lock_guard lock(mutex);
            ++count;
            ran.notify_all();
        }));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ran.wait_for(lock, 10s, [&] { return count == i + 1; }))
            << "thread " << i << " never ran";
    }
}

TEST(DetachedThread, RunsOnAThreadOfItsOwn) {
    std::atomic<bool> done{false};
    std::thread::id seen;
    ASSERT_TRUE(start_detached_thread([&] {
        seen = std::this_thread::get_id();
        done = true;
    }));
    for (int i = 0; i < 1000 && !done; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(done);
    EXPECT_NE(seen, std::this_thread::get_id());
}

// More than a default thread's stack on Windows (1 MiB): 96 frames of 64 KiB locals each.
std::size_t touch_stack(std::size_t depth) {
    volatile char frame[64 * 1024];
    std::memset(const_cast<char*>(frame), static_cast<int>(depth), sizeof frame);
    if (depth == 0)
        return static_cast<unsigned char>(frame[0]);
    return touch_stack(depth - 1) + static_cast<unsigned char>(frame[depth % sizeof frame]);
}

TEST(ThreadWithStack, RunsTheBodyWithTheStackItAskedFor) {
    bool ran = false;
    std::thread::id seen;
    ASSERT_TRUE(run_on_thread_with_stack(8 * 1024 * 1024, [&] {
        (void)touch_stack(96);  // 96 frames of 64 KiB: 6 MiB
        seen = std::this_thread::get_id();
        ran = true;
    }));
    EXPECT_TRUE(ran) << "the call returns after the body";
    EXPECT_NE(seen, std::this_thread::get_id());
}

}  // namespace
}  // namespace vakr::platform
