// The cost of a browser sign-in that waits for the browser, in the headless program of this
// build: the process's CPU over 10 s of waiting against the same span idle, and how long a
// cancel takes from the command to the sign-in's answer. The browser stand-in only returns, so
// the sign-in waits until it is cancelled; the built-in service is not reachable from here, and
// its refresh fails at once.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/program.h"
#include "support/paired.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vakr::e2e::Program;
using vakr::e2e::Session;

constexpr auto kSpan = 10s;
constexpr int kCancels = 5;

// The process's CPU time (all its threads, ended ones included), read from outside.
std::optional<std::chrono::nanoseconds> cpu_time(pid_t pid) {
    clockid_t clock{};
    timespec now{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0)
        return std::nullopt;
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Percent of one core that the process used over `span` from now.
std::optional<double> cpu_percent(pid_t pid, Clock::duration span) {
    const auto cpu_before = cpu_time(pid);
    const auto started = Clock::now();
    std::this_thread::sleep_for(span);
    const auto cpu_after = cpu_time(pid);
    const auto wall = Clock::now() - started;
    if (!cpu_before || !cpu_after)
        return std::nullopt;
    return 100.0 * std::chrono::duration<double>(*cpu_after - *cpu_before).count() /
           std::chrono::duration<double>(wall).count();
}

class Calls {
  public:
    explicit Calls(Program& program) : program_(program) {}

    std::string send(const std::string& cmd) {
        const std::string id = "b" + std::to_string(next_++);
        program_.send_line("{\"id\":\"" + id + "\",\"cmd\":\"" + cmd + "\",\"args\":{}}");
        return id;
    }

    // The answer of `id`; answers to other calls are dropped.
    std::optional<vakr::e2e::Answer> answer(const std::string& id,
                                            std::chrono::milliseconds limit = 30s) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            auto line = program_.read_line(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
            if (!line)
                return std::nullopt;
            auto parsed = vakr::e2e::parse_answer(*line);
            if (parsed && parsed->id == id)
                return parsed;
        }
        return std::nullopt;
    }

    std::optional<vakr::e2e::Answer> call(const std::string& cmd) { return answer(send(cmd)); }

  private:
    Program& program_;
    int next_ = 1;
};

// Starts a sign-in and returns its call id once its address is out, that is once it waits.
std::optional<std::string> start_waiting_sign_in(Calls& calls) {
    const std::string id = calls.send("login_browser");
    for (int i = 0; i < 200; ++i) {
        auto url = calls.call("login_url");
        if (!url || !url->ok)
            return std::nullopt;
        if (url->body != "null")
            return id;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

struct Measured {
    double idle_percent = 0;
    double waiting_percent = 0;
    double cancel_ms = 0;  // median
};
std::optional<Measured> measured;

void BM_SignInWait(benchmark::State& state) {
    Session session;
    // The built-in origin is no local address: a closed proxy port on 127.0.0.1 fails its
    // refresh at once without any lookup or traffic leaving the machine.
    session.extra["HTTPS_PROXY"] = "http://127.0.0.1:9";
    const auto browser = session.root() / "browser";
    std::ofstream(browser) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    session.extra["BROWSER"] = browser.string();

    for (auto _ : state) {
        Program program(VAKR_HEADLESS, session);
        Calls calls(program);
        // The first snapshot waits for the start-up refresh.
        if (!calls.call("snapshot")) {
            state.SkipWithError("no answer from the program");
            return;
        }
        Measured m;
        const auto idle = cpu_percent(program.pid(), kSpan);
        auto waiting_id = start_waiting_sign_in(calls);
        if (!idle || !waiting_id) {
            state.SkipWithError("the sign-in did not start");
            return;
        }
        const auto waiting = cpu_percent(program.pid(), kSpan);
        if (!waiting) {
            state.SkipWithError("no CPU time of the program");
            return;
        }
        m.idle_percent = *idle;
        m.waiting_percent = *waiting;

        std::vector<double> latencies;
        for (int i = 0; i < kCancels; ++i) {
            if (i > 0) {
                waiting_id = start_waiting_sign_in(calls);
                if (!waiting_id)
                    break;
                std::this_thread::sleep_for(200ms);
            }
            const auto sent = Clock::now();
            calls.send("login_cancel");
            const auto ended = calls.answer(*waiting_id);
            if (!ended || ended->ok) {
                state.SkipWithError("the cancelled sign-in did not end");
                return;
            }
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        m.cancel_ms = vakr::bench::median(latencies);
        state.counters["idle_cpu_percent"] = m.idle_percent;
        state.counters["waiting_cpu_percent"] = m.waiting_percent;
        state.counters["cancel_ms_median"] = m.cancel_ms;
        state.counters["cancel_ms_max"] = *std::max_element(latencies.begin(), latencies.end());
        measured = m;

        program.send_line(R"({"id":"bye","event":"close"})");
        program.wait(60s);
    }
}
BENCHMARK(BM_SignInWait)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // FIGURE signin_wait_cpu_percent: the process's CPU over 10 s while a sign-in waits.
    return vakr::bench::run_benchmarks_then(argc, argv, [] {
        if (measured)
            vakr::bench::print_figure("signin_wait_cpu_percent", measured->waiting_percent);
    });
}
