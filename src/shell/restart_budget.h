#pragma once
// How often the window loads its page again after the engine's page process ended: a page that
// takes the process down with it again and again is not reloaded for ever.

#include <chrono>
#include <deque>

namespace vakr::shell {

class RestartBudget {
  public:
    using Clock = std::chrono::steady_clock;

    // At most `limit` restarts within any `span`.
    explicit RestartBudget(std::size_t limit = 3, Clock::duration span = std::chrono::minutes(1))
        : limit_(limit), span_(span) {}

    // Counts an end of the process at `now`; true when the page may be loaded again, false when
    // this end is the `limit`-th within `span` (and for every end after that).
    bool may_restart(Clock::time_point now);

    bool spent() const { return spent_; }

  private:
    std::size_t limit_;
    Clock::duration span_;
    std::deque<Clock::time_point> ends_;
    bool spent_ = false;
};

}  // namespace vakr::shell
