// The crash soak (scripts/soak): rounds of random commands against the real headless program in
// one isolated session, each round ended by SIGKILL at a random moment and followed by a restart
// in the same folders. After every restart nothing of an earlier run may be left: no registered
// font, readable and empty journals, no staging file, nothing pending. At the end a close must
// exit 0 and leave nothing behind. Every answer is judged (support/soak_answers.h): a transport
// error, or a failure that nothing in its round explains, fails the soak too.
//
//   vakr-soak [ROUNDS [SEED]]    ROUNDS defaults to 1000; SEED to a random one, printed first

#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json_read.h"
#include "base/utf8.h"
#include "e2e/support/leftovers.h"
#include "e2e/support/soak_answers.h"
#include "e2e/support/world.h"

namespace vakr::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

struct Step {
    std::string cmd;
    std::string args = "{}";
    bool wait = true;  // the next step is sent only after this one's answer
};

struct Plan {
    std::vector<Step> steps;
    double kill_fraction = 0;  // of the time such a round's steps usually take
};

// Each round's plan depends only on the seed and the round's number, so that a failing round
// comes out the same when the soak is run again with that seed.
Plan plan_round(std::uint64_t seed, int round) {
    std::mt19937_64 random(seed ^ (0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(round + 1)));
    const auto chance = [&](double p) {
        return std::uniform_real_distribution<>(0, 1)(random) < p;
    };
    const std::vector<std::pair<Step, int>> weighted = {
        {{"login_browser"}, 2},
        {{"logout"}, 1},
        {{"refresh"}, 1},
        {{"activate", R"({"id":"mk-demo-sans"})"}, 2},
        {{"activate", R"({"id":"mk-demo-serif"})"}, 2},
        {{"deactivate", R"({"id":"mk-demo-sans"})"}, 1},
        {{"deactivate", R"({"id":"mk-demo-serif"})"}, 1},
        {{"activate_free", R"({"id":"free-demo-sans"})"}, 2},
        {{"deactivate_free", R"({"id":"free-demo-sans"})"}, 1},
    };
    std::vector<int> weights;
    for (const auto& [step, weight] : weighted)
        weights.push_back(weight);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());

    Plan plan;
    // Most rounds sign in first, so that catalogue fonts get activated, not only refused.
    if (chance(0.6))
        plan.steps.push_back({"login_browser"});
    const int count = std::uniform_int_distribution<>(2, 9)(random);
    for (int i = 0; i < count; ++i) {
        Step step = weighted[pick(random)].first;
        step.wait = !chance(0.3);
        plan.steps.push_back(std::move(step));
    }
    plan.kill_fraction = std::uniform_real_distribution<>(0, 1.2)(random);
    return plan;
}

std::string describe(const Plan& plan, milliseconds kill_at) {
    std::string text;
    for (const auto& step : plan.steps) {
        text += step.cmd;
        if (step.args != "{}")
            text += step.args;
        text += step.wait ? "; " : " & ";
    }
    return text + "SIGKILL after " + std::to_string(kill_at.count()) + " ms";
}

struct RoundOutcome {
    std::optional<milliseconds> took;
    std::vector<Judged> answers;
};

// Sends the steps as their order allows and kills the program at a moment drawn from `usual`,
// the time such steps usually take: at that fraction of it while they run, or, for a fraction
// of 1 or more, once every step was answered and the rest of the time has passed. Gives how long
// the steps took in the second case, which keeps `usual` up to date without favouring rounds
// that happened to be quick. A sign-in whose browser never comes back waits for minutes, so
// the wait for every answer is cut short after a few usual rounds. The answers that came before
// the kill are judged, those still in the pipe included.
RoundOutcome run_round(Bridge& bridge, const Plan& plan, milliseconds usual) {
    const auto start = Clock::now();
    const bool to_the_end = plan.kill_fraction >= 1;
    const auto deadline =
        start + (to_the_end ? 4 * usual + milliseconds(1000)
                            : milliseconds(static_cast<long>(plan.kill_fraction * usual.count())));
    RoundOutcome outcome;
    std::vector<std::string> sent;
    RoundSteps steps;
    const auto note = [&](const std::optional<Answer>& answer) {
        if (!answer)
            return;
        if (auto judged = steps.answered(*answer))
            outcome.answers.push_back(std::move(*judged));
    };
    for (;;) {
        while (
            sent.size() < plan.steps.size() &&
            (sent.empty() || !plan.steps[sent.size() - 1].wait || !steps.contains(sent.back()))) {
            const Step& step = plan.steps[sent.size()];
            sent.push_back(bridge.send(step.cmd, step.args));
            steps.sent(sent.back(), step.cmd, step.args);
        }
        if (steps.empty()) {
            outcome.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
            if (to_the_end) {
                std::this_thread::sleep_for(
                    milliseconds(static_cast<long>((plan.kill_fraction - 1) * usual.count())));
            } else {
                std::this_thread::sleep_until(deadline);
            }
            break;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        note(bridge.next(left));
    }
    bridge.program().signal(SIGKILL);
    bridge.program().wait();
    while (!steps.empty()) {
        auto answer = bridge.next(milliseconds(50));
        if (!answer)
            break;
        note(answer);
    }
    if (!to_the_end)
        outcome.took.reset();  // cut short
    return outcome;
}

// Whether a snapshot's answer shows the free-font list as fetched: its fonts, or the notice that
// fetching it failed (which the snapshot's verdict counts).
bool free_list_settled(const Answer& snapshot) {
    auto body = base::parse_json(snapshot.body);
    if (!snapshot.ok || !body || !body->is_object())
        return true;  // nothing more to wait for; the answer's verdict tells
    const base::JsonValue* fonts = body->find("freeFonts");
    const base::JsonValue* notice = body->find("freeNotice");
    return (fonts != nullptr && fonts->is_array() && !fonts->items().empty()) ||
           (notice != nullptr && !notice->is_null());
}

// A user acts on the free fonts once the page lists them. The program fetches the list after
// its start, so on a slow machine the first snapshot can come before it: a round begins only
// once a snapshot shows the list, each snapshot judged into `answers`. False when none did in
// 30 s.
bool wait_for_free_list(Bridge& bridge, std::vector<Judged>& answers) {
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        auto snapshot = bridge.answer(bridge.send("snapshot"), 10s);
        if (!snapshot)
            return false;
        answers.push_back({"snapshot", *snapshot, judge_answer("snapshot", *snapshot, {})});
        if (free_list_settled(*snapshot))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// What the start that just happened left of earlier runs. The first snapshot is answered only
// after the start-up clean-up, so that is when the folders are looked at. Its answer, judged,
// goes to `answers`.
std::vector<std::string> check_start(World& world, Bridge& bridge, std::vector<Judged>& answers) {
    const std::string id = bridge.send("snapshot");
    auto snapshot = bridge.answer(id, 60s);
    if (!snapshot || !snapshot->ok) {
        bridge.program().signal(SIGKILL);
        bridge.program().wait();
        return {"no snapshot after the start: " +
                (snapshot ? snapshot->raw : bridge.program().standard_error())};
    }
    answers.push_back({"snapshot", *snapshot, judge_answer("snapshot", *snapshot, {})});
    std::vector<std::string> left = left_behind(world.session());
    if (!free_list_settled(*snapshot) && !wait_for_free_list(bridge, answers))
        left.push_back("no free-font list within 30 s of the start");
    for (const auto& pending : pending_ids(snapshot->body))
        left.push_back("pending: " + pending);
    // A run killed between writing a font file and journalling it leaves the file; the start
    // deletes it.
    for (const auto& file : unrecorded_font_files(world.session()))
        left.push_back("unrecorded font file: " + file);
    return left;
}

// After a failed check the next rounds start from empty folders, so that one fault is counted
// once and does not hide the next.
void clear_session(World& world) {
    std::error_code ignored;
    fs::remove_all(world.session().app_folder(), ignored);
    fs::remove_all(world.session().font_folder(), ignored);
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int soak(int rounds, std::uint64_t seed) {
    std::printf("soak: %d rounds, seed %llu (replay: scripts/soak %d %llu)\n", rounds,
                static_cast<unsigned long long>(seed), rounds,
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    const auto began = Clock::now();
    World world;
    world.use_approving_browser();
    std::size_t left_count = 0;
    const auto report = [&](const std::string& when, const std::vector<std::string>& left) {
        for (const auto& item : left)
            std::printf("soak: %s: left behind: %s\n", when.c_str(), item.c_str());
        std::fflush(stdout);
        left_count += left.size();
    };
    std::map<Verdict, std::size_t> verdicts;
    const auto judge = [&](const std::string& when, const std::vector<Judged>& answers) {
        for (const auto& judged : answers) {
            ++verdicts[judged.verdict];
            if (judged.verdict == Verdict::done || judged.verdict == Verdict::refusal)
                continue;
            std::printf("soak: %s: %s: %s answered %s\n", when.c_str(),
                        verdict_name(judged.verdict), judged.step.c_str(),
                        std::string(base::utf8_truncate(judged.answer.raw, 400)).c_str());
        }
        std::fflush(stdout);
    };
    // The browser's requests to the sign-in page; one to the loopback receiver fails when a
    // kill took the program away.
    const auto judge_browser = [&](const std::string& when) {
        for (const auto& line : world.take_browser_failures()) {
            if (!browser_failure_is_transport(line, world.origin()))
                continue;
            ++verdicts[Verdict::transport];
            std::printf("soak: %s: %s: the browser's request failed: %s\n", when.c_str(),
                        verdict_name(Verdict::transport), line.c_str());
        }
        std::fflush(stdout);
    };

    // How long a round's steps take when nothing kills them; the kill moment is drawn from it.
    milliseconds usual(500);
    auto bridge = std::make_unique<Bridge>(world.start_headless());
    {
        std::vector<Judged> answers;
        if (!wait_for_free_list(*bridge, answers))
            report("the first start", {"no free-font list within 30 s of the start"});
        judge("the first start", answers);
    }
    for (int round = 1; round <= rounds; ++round) {
        const Plan plan = plan_round(seed, round);
        const milliseconds kill_at(static_cast<long>(plan.kill_fraction * usual.count()));
        RoundOutcome outcome = run_round(*bridge, plan, usual);
        if (outcome.took)
            usual = (4 * usual + *outcome.took) / 5;

        bridge = std::make_unique<Bridge>(world.start_headless());
        const std::vector<std::string> left = check_start(world, *bridge, outcome.answers);
        const std::string when =
            "round " + std::to_string(round) + " (" + describe(plan, kill_at) + ")";
        judge(when, outcome.answers);
        judge_browser(when);
        if (!left.empty()) {
            report(when, left);
            bridge->program().signal(SIGKILL);
            bridge->program().wait();
            clear_session(world);
            bridge = std::make_unique<Bridge>(world.start_headless());
        }
        if (round % 100 == 0) {
            std::printf("soak: %d rounds, %zu left behind, %zu transport errors, %lld s\n", round,
                        left_count, verdicts[Verdict::transport],
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began)
                                .count()));
            std::fflush(stdout);
        }
    }

    bridge->program().send_line(R"({"id":"bye","event":"close"})");
    const std::optional<int> status = bridge->program().wait(60s);
    if (status != 0) {
        report("the final close", {"exit status " + (status ? std::to_string(*status)
                                                            : std::string("none after 60 s"))});
    }
    report("after the final close", left_behind(world.session()));

    std::printf(
        "soak: %lld s\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count()));
    std::printf(
        "soak: %zu answers judged: %zu done, %zu refusals that their rounds explain, %zu "
        "transport errors, %zu unexplained errors\n",
        verdicts[Verdict::done] + verdicts[Verdict::refusal] + verdicts[Verdict::transport] +
            verdicts[Verdict::unexplained],
        verdicts[Verdict::done], verdicts[Verdict::refusal], verdicts[Verdict::transport],
        verdicts[Verdict::unexplained]);
    std::printf("FIGURE soak_rounds %d\n", rounds);
    std::printf("FIGURE soak_left_behind %zu\n", left_count);
    std::printf("FIGURE soak_transport_errors %zu\n", verdicts[Verdict::transport]);
    std::printf("FIGURE soak_unexplained_errors %zu\n", verdicts[Verdict::unexplained]);
    const bool clean =
        left_count == 0 && verdicts[Verdict::transport] == 0 && verdicts[Verdict::unexplained] == 0;
    return clean ? 0 : 1;
}

}  // namespace
}  // namespace vakr::e2e

int main(int argc, char** argv) {
    std::optional<std::uint64_t> rounds = argc > 1 ? vakr::e2e::number(argv[1]) : 1000;
    std::optional<std::uint64_t> seed =
        argc > 2 ? vakr::e2e::number(argv[2]) : std::random_device{}();
    if (argc > 3 || !rounds || *rounds == 0 || *rounds > 1'000'000 || !seed) {
        std::fprintf(stderr, "usage: vakr-soak [ROUNDS [SEED]]\n");
        return 2;
    }
    try {
        return vakr::e2e::soak(static_cast<int>(*rounds), *seed);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak: %s\n", error.what());
        return 1;
    }
}
