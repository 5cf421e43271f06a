#pragma once
// The time source of every schedule, time-out and ticker in the program. Production code uses
// the steady clock; tests inject a ManualClock and move time forward by hand, so waits of
// minutes finish in milliseconds of real time.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vakr::base {

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual time_point now() const = 0;

    // Blocks the calling thread until now() >= deadline.
    virtual void sleep_until(time_point deadline) = 0;

    // Waits on `cv` (whose mutex `lock` holds) until `pred()` holds or the deadline passes by
    // this clock. Returns pred() at the end, like std::condition_variable::wait_until.
    template <class Pred>
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    time_point deadline, Pred pred) {
        while (!pred()) {
            if (now() >= deadline)
                return pred();
            wait_step(lock, cv, deadline);
        }
        return true;
    }

  protected:
    // One wait that ends at the deadline, a notification of `cv`, or earlier (callers loop).
    virtual void wait_step(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           time_point deadline) = 0;
};

// The steady clock of the machine.
class SteadyClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }

    void sleep_until(time_point deadline) override {
        std::unique_lock lock(mutex_);
        while (std::chrono::steady_clock::now() < deadline)
            cv_.wait_until(lock, deadline);
    }

  protected:
    void wait_step(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   time_point deadline) override {
        cv.wait_until(lock, deadline);
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

// The process-wide steady clock, for code that is not given one.
inline std::shared_ptr<Clock> steady_clock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    return clock;
}

// A clock that only moves when a test calls advance(). Every sleeper and waiter is woken on each
// advance and re-checks its deadline. Waiters on foreign condition variables also re-check every
// few real milliseconds, which covers a notification that races with the start of their wait.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(time_point start = time_point{} + std::chrono::hours(1)) : now_(start) {}

    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void advance(duration step) {
        {
            std::lock_guard lock(mutex_);
            now_ += step;
            for (auto* cv : waiters_)
                cv->notify_all();
        }
        changed_.notify_all();
    }

    void sleep_until(time_point deadline) override {
        std::unique_lock lock(mutex_);
        ++sleepers_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return now_ >= deadline; });
        --sleepers_;
        changed_.notify_all();
    }

    // Threads currently blocked in sleep_until or wait_until on this clock.
    std::size_t sleepers() const {
        std::lock_guard lock(mutex_);
        return sleepers_ + waiters_.size();
    }

    // Blocks (in real time, at most `limit`) until at least `count` threads wait on this clock.
    // Tests call it before advance() so that they know the thread under test has gone to sleep.
    bool wait_for_sleepers(std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return sleepers_ + waiters_.size() >= count; });
    }

  protected:
    void wait_step(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   time_point) override {
        {
            std::lock_guard own(mutex_);
            waiters_.push_back(&cv);
        }
        changed_.notify_all();
        cv.wait_for(lock, std::chrono::milliseconds(2));
        {
            std::lock_guard own(mutex_);
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &cv));
        }
        changed_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    time_point now_;
    std::size_t sleepers_ = 0;
    std::vector<std::condition_variable*> waiters_;
};

}  // namespace vakr::base
