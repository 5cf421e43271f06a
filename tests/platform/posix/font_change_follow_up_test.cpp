// The follow-up's schedule, on given instants: when the folder is touched and the cache refreshed.

#include "platform/posix/font_change_follow_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vakr::platform::posix {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Instants as milliseconds after a whole second of the wall clock.
WallClock::time_point at(long long ms) {
    return WallClock::time_point(std::chrono::seconds(1'800'000'000)) + milliseconds(ms);
}

struct Event {
    enum Kind { change, reload, announce } kind;
    long long ms;
};

// Runs the plan through `events`, then to its end, and lists what it did as "touch@ms" and
// "refresh@ms", each at the instant it fell due.
std::vector<std::string> run(const std::vector<Event>& events) {
    FollowUpPlan plan;
    std::vector<std::string> done;
    std::size_t next_event = 0;
    for (int guard = 0; guard < 100; ++guard) {
        const auto due = plan.next_due();
        const bool event_first =
            next_event < events.size() && (!due || at(events[next_event].ms) <= *due);
        if (event_first) {
            const Event& e = events[next_event++];
            if (e.kind == Event::change)
                plan.changed(at(e.ms));
            else if (e.kind == Event::reload)
                plan.reloaded(at(e.ms));
            else
                plan.announced(at(e.ms));
            continue;
        }
        if (!due)
            break;
        const auto now = *due;
        const auto did = plan.take_due(now);
        const long long ms = std::chrono::duration_cast<milliseconds>(now - at(0)).count();
        if (did.touch)
            done.push_back("touch@" + std::to_string(ms));
        if (did.refresh)
            done.push_back("refresh@" + std::to_string(ms));
        if (did.announce)
            done.push_back("announce@" + std::to_string(ms));
    }
    return done;
}

TEST(FollowUpPlan, Schedules) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, {}},
        // Nobody tells when the daemon reacted: an early touch in the next whole second, then
        // one in the next whole second 1.5 s after it, and a last one the same way; the change
        // and every touch are followed by a refresh of the cache after 300 ms of quiet.
        {"timed",
         {{Event::change, 200}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@3050", "refresh@3350", "touch@5050",
          "refresh@5350"}},
        {"a change late in a second",
         {{Event::change, 950}},
         {"touch@1050", "refresh@1350", "touch@3050", "refresh@3350", "touch@5050",
          "refresh@5350"}},
        // A reload after the early touch pulls the next touch to the next whole second; the
        // reload that this touch causes comes after it.
        {"reload seen",
         {{Event::change, 200}, {Event::reload, 1700}, {Event::reload, 4100}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@2050", "refresh@2350", "touch@4050",
          "refresh@4350"}},
        // A reload after the change but before the early touch has loaded the change: the early
        // touch is the one that shows it.
        {"reload before the early touch",
         {{Event::change, 200}, {Event::reload, 600}, {Event::reload, 3100}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@3050", "refresh@3350"}},
        // A reload before the change has not loaded it.
        {"reload before the change",
         {{Event::reload, 100}, {Event::change, 200}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@3050", "refresh@3350", "touch@5050",
          "refresh@5350"}},
        // A burst is one change: the cache waits for quiet, the touches for the last change.
        {"burst",
         {{Event::change, 100}, {Event::change, 250}, {Event::change, 390}},
         {"refresh@690", "touch@1050", "refresh@1350", "touch@3050", "refresh@3350", "touch@5050",
          "refresh@5350"}},
        // A change after the early touch starts over.
        {"change after the first touch",
         {{Event::change, 200}, {Event::change, 1200}},
         {"refresh@500", "touch@1050", "refresh@1500", "touch@2050", "refresh@2350", "touch@4050",
          "refresh@4350", "touch@6050", "refresh@6350"}},
        // The bumps that the touches cause must not keep the follow-up going.
        {"reloads caused by the touches",
         {{Event::change, 200},
          {Event::reload, 1700},
          {Event::reload, 3100},
          {Event::reload, 4500}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@2050", "refresh@2350", "touch@4050",
          "refresh@4350"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.events), c.expected) << c.name;
}

// Where the toolkit tells of its reloads, the one that the touch after the first reload causes
// is waited for: the daemon has been seen to let a touch pass, and running programs then showed
// the state before the change until the next one.
TEST(FollowUpPlan, TouchesAgainWhenTheReloadThatShowsTheChangeDoesNotCome) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The touch at 2050 shows the change; its reload is waited for until 3.5 s after the
        // last touch (the one at 4050), then the folder is touched again, twice at most.
        {"no reload after the touch that shows the change",
         {{Event::change, 200}, {Event::reload, 1700}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@2050", "refresh@2350", "touch@4050",
          "refresh@4350", "touch@7550", "refresh@7850", "touch@11050", "refresh@11350"}},
        {"the reload comes after the first touch again",
         {{Event::change, 200}, {Event::reload, 1700}, {Event::reload, 9600}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@2050", "refresh@2350", "touch@4050",
          "refresh@4350", "touch@7550", "refresh@7850"}},
        // Reloads before the touch that shows the change (here the early one) do not count.
        {"reloads only before the touch that shows the change",
         {{Event::change, 200}, {Event::reload, 600}, {Event::reload, 900}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@3050", "refresh@3350", "touch@6550",
          "refresh@6850", "touch@10050", "refresh@10350"}},
        // A new change starts the check over.
        {"a change while waiting",
         {{Event::change, 200},
          {Event::reload, 1700},
          {Event::change, 5000},
          {Event::reload, 7200},
          {Event::reload, 9100}},
         {"refresh@500", "touch@1050", "refresh@1350", "touch@2050", "refresh@2350", "touch@4050",
          "refresh@4350", "refresh@5300", "touch@6050", "refresh@6350", "touch@8050",
          "refresh@8350", "touch@10050", "refresh@10350"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.events), c.expected) << c.name;
}

// A fragment announced by touching the user's font folder: touched again in the next whole
// second, for a program that loaded its configuration in the second of the first touch and would
// take the folder for unchanged. It does not hold up the session folder's own schedule.
TEST(FollowUpPlan, AnAnnouncementIsRepeatedInTheNextWholeSecond) {
    EXPECT_EQ(run({{Event::announce, 300}}), std::vector<std::string>{"announce@1050"});
    EXPECT_EQ(run({{Event::announce, 990}}), std::vector<std::string>{"announce@1050"});
    EXPECT_EQ(
        run({{Event::announce, 100}, {Event::change, 200}}),
        (std::vector<std::string>{"refresh@500", "announce@1050", "touch@1050", "refresh@1350",
                                  "touch@3050", "refresh@3350", "touch@5050", "refresh@5350"}));
}

TEST(FollowUpPlan, AWallClockThatJumpedBackActsAtOnce) {
    FollowUpPlan plan;
    plan.changed(at(0));
    // An hour earlier: the touch planned for a second after the change is not waited for.
    const auto now = at(0) - std::chrono::hours(1);
    const auto first = plan.take_due(now);
    EXPECT_TRUE(first.touch);
    ASSERT_TRUE(plan.next_due());
    EXPECT_LT(*plan.next_due(), now + 4s);
}

}  // namespace
}  // namespace vakr::platform::posix
