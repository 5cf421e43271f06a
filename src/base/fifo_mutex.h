#pragma once
// A mutex around one value whose single permit is handed out strictly in the order in which it
// was asked for (a ticket lock). The holder may block for a long time (network waits), so the
// waiters sleep on a condition variable rather than spin.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace vakr::base {

template <class T>
class FifoMutex {
  public:
    // Access to the guarded value for as long as the permit is held. Can give the permit back
    // early (unlock) and queue for it again (lock), which then waits behind everyone who asked
    // in the meantime.
    class Guard {
      public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              held_(std::exchange(other.held_, false)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
                held_ = std::exchange(other.held_, false);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        T& get() const { return owner_->value_; }

        bool owns_lock() const { return held_; }

        void unlock() { release(); }

        void lock() {
            if (held_ || owner_ == nullptr)
                return;
            owner_->acquire();
            held_ = true;
        }

      private:
        friend class FifoMutex;
        explicit Guard(FifoMutex* owner) : owner_(owner), held_(true) {}

        void release() {
            if (held_) {
                held_ = false;
                owner_->release_permit();
            }
        }

        FifoMutex* owner_;
        bool held_;
    };

    template <class... Args>
    explicit FifoMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

    FifoMutex(const FifoMutex&) = delete;
    FifoMutex& operator=(const FifoMutex&) = delete;

    // Waits for the permit, behind every earlier caller.
    Guard lock() {
        acquire();
        return Guard(this);
    }

    // Tickets handed out and not yet returned: the holder plus everyone queued behind it.
    std::uint64_t queued() const {
        std::lock_guard lock(mutex_);
        return next_ticket_ - serving_;
    }

  private:
    void acquire() {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_.wait(lock, [&] { return serving_ == ticket; });
    }

    void release_permit() {
        {
            std::lock_guard lock(mutex_);
            ++serving_;
        }
        // Every waiter checks whether its ticket is now served.
        turn_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    T value_;
};

}  // namespace vakr::base
