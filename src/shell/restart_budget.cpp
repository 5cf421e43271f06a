#include "shell/restart_budget.h"

namespace vakr::shell {

bool RestartBudget::may_restart(Clock::time_point now) {
    if (spent_)
        return false;
    ends_.push_back(now);
    while (!ends_.empty() && now - ends_.front() >= span_)
        ends_.pop_front();
    // Once given up, the page stays down: a page that came back after a pause would only fall
    // again in front of the user.
    spent_ = ends_.size() >= limit_;
    return !spent_;
}

}  // namespace vakr::shell
