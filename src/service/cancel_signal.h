#pragma once
// A one-shot wake-up shared between whoever cancels a waiting operation and the operation
// itself. A notification that arrives while nobody waits is kept (one at most) and ends the
// next wait at its start, so a cancel that falls between two waits is never lost.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "base/clock.h"

namespace vakr::service {

class CancelSignal {
  public:
    void notify() {
        std::lock_guard lock(mutex_);
        notified_ = true;
        cv_.notify_all();
        if (waker_)
            waker_();
    }

    // `waker` is called, on the notifier's thread, by every notify from now on, so that a wait
    // that sleeps elsewhere (an event loop) learns of it; it must only hand the news on, never
    // block or call back into the signal. An empty function removes it. Once this returns, the
    // waker it replaced is not running and is not called again.
    void set_waker(std::function<void()> waker) {
        std::unique_lock lock(mutex_);
        std::swap(waker_, waker);
        lock.unlock();  // the old one is dropped outside the lock
    }

    // Takes a stored notification without waiting; true when there was one.
    bool try_take() {
        std::lock_guard lock(mutex_);
        return std::exchange(notified_, false);
    }

    // Waits until notified (true, the notification is consumed) or until the deadline by
    // `clock` passes (false).
    bool wait_until(base::Clock& clock, base::Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!clock.wait_until(lock, cv_, deadline, [&] { return notified_; }))
            return false;
        notified_ = false;
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool notified_ = false;
    std::function<void()> waker_;
};

}  // namespace vakr::service
