// How often the window loads its page again after the page's process ended.

#include <gtest/gtest.h>

#include <vector>

#include "shell/restart_budget.h"

namespace vakr::shell {
namespace {

using namespace std::chrono_literals;

// Whether each end, at these seconds after the start, may be followed by a reload.
std::vector<bool> verdicts(const std::vector<int>& seconds) {
    RestartBudget budget(3, 60s);
    const auto start = RestartBudget::Clock::time_point{} + 1000s;
    std::vector<bool> out;
    for (int s : seconds)
        out.push_back(budget.may_restart(start + std::chrono::seconds(s)));
    return out;
}

TEST(RestartBudget, TheThirdEndWithinAMinuteStopsTheReloadsForGood) {
    struct Case {
        std::vector<int> ends;
        std::vector<bool> reload;
    };
    const Case cases[] = {
        {{0}, {true}},
        {{0, 1}, {true, true}},
        {{0, 1, 2}, {true, true, false}},
        {{0, 30, 59}, {true, true, false}},
        // The first end has left the minute when the third comes.
        {{0, 30, 60}, {true, true, true}},
        {{0, 40, 80, 120, 160}, {true, true, true, true, true}},
        {{0, 50, 100, 101}, {true, true, true, false}},
        // Once given up, never again, however long the pause.
        {{0, 1, 2, 3600}, {true, true, false, false}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(verdicts(k.ends), k.reload) << ::testing::PrintToString(k.ends);
}

}  // namespace
}  // namespace vakr::shell
