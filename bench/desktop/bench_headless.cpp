// The headless program in an isolated session: a snapshot's round trip through the bridge (p50
// and p99 over 1,000 calls), the time from process start to the first answered snapshot, and
// the resident memory of the idle process. When this machine has the Windows build, the same
// is measured for the Windows program under Wine in the same run (Wine adds its own cost), and
// the FIGURE lines give Wine's figures against Linux's. No service is reachable, so the
// free-font list fails once and is not asked for again within a run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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
using vakr::e2e::Target;

// When the Windows build has made its program (build/windows, tests/e2e/CMakeLists.txt).
const bool kWithWine =
#ifdef VAKR_E2E_WINE_PREFIX
    std::filesystem::is_regular_file(VAKR_E2E_WINDOWS_HEADLESS);
#else
    false;
#endif

const char* name_of(Target target) {
    return target == Target::wine ? "wine" : "linux";
}

// The Linux program: this build's, or another build's named by VAKR_BENCH_HEADLESS.
std::unique_ptr<Program> start(Target target, const Session& session) {
    const char* other = std::getenv("VAKR_BENCH_HEADLESS");
    if (target == Target::native && other != nullptr && other[0] != '\0')
        return std::make_unique<Program>(other, session);
    return Program::headless(session);
}

// Neither program's built-in origin is served here: a proxy address on 127.0.0.1 where nothing
// listens, or a refused connection to 127.0.0.1, ends each refresh at once without any lookup
// or traffic leaving the machine.
void keep_traffic_local(Session& session) {
    session.extra["HTTPS_PROXY"] = "http://127.0.0.1:9";
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

bool round_trip(Program& program, int id) {
    program.send_line("{\"id\":" + std::to_string(id) + ",\"cmd\":\"snapshot\"}");
    auto line = program.read_line(60s);
    return line && line->starts_with("{\"id\":" + std::to_string(id) + ",\"ok\":");
}

void stop(Program& program) {
    program.send_line(R"({"id":0,"event":"close"})");
    program.wait(60s);
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

// The medians of each program, for the FIGURE lines.
std::map<std::string, double> figures;

void snapshot_round_trip(benchmark::State& state, Target target) {
    Session session(target);
    keep_traffic_local(session);
    auto program = start(target, session);
    // The first call waits for the start-up refresh; it is not measured.
    if (!round_trip(*program, 1)) {
        state.SkipWithError("no answer from the program");
        return;
    }
    std::vector<double> samples;
    int id = 2;
    for (auto _ : state) {
        samples.clear();
        for (int i = 0; i < 1000; ++i) {
            const auto started = Clock::now();
            if (!round_trip(*program, id++)) {
                state.SkipWithError("a call went unanswered");
                break;
            }
            samples.push_back(micros(Clock::now() - started));
        }
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
        state.counters["max_us"] = samples.back();
        figures[std::string(name_of(target)) + "_p50"] = samples[samples.size() / 2];
        figures[std::string(name_of(target)) + "_p99"] = samples[samples.size() * 99 / 100];
    }
    state.counters["idle_rss_kib"] = [&] {
        std::this_thread::sleep_for(1s);
        return static_cast<double>(resident_kib(program->pid()));
    }();
    stop(*program);
}

void start_to_first_snapshot(benchmark::State& state, Target target) {
    std::vector<double> samples;
    for (auto _ : state) {
        Session session(target);  // a first start each time: folders, stores, device id
        keep_traffic_local(session);
        const auto started = Clock::now();
        auto program = start(target, session);
        if (!round_trip(*program, 1)) {
            state.SkipWithError("no answer from the program");
            break;
        }
        samples.push_back(micros(Clock::now() - started) / 1000.0);
        state.PauseTiming();
        stop(*program);
        state.ResumeTiming();
    }
    const double median = vakr::bench::median(samples);
    state.counters["median_ms"] = median;
    if (!samples.empty())
        figures[std::string(name_of(target)) + "_start"] = median;
}

void register_benchmarks() {
    std::vector<Target> targets = {Target::native};
    if (kWithWine)
        targets.push_back(Target::wine);
    for (const Target target : targets) {
        const std::string suffix = std::string("/") + name_of(target);
        benchmark::RegisterBenchmark(("BM_SnapshotRoundTrip" + suffix).c_str(), snapshot_round_trip,
                                     target)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_StartToFirstSnapshot" + suffix).c_str(),
                                     start_to_first_snapshot, target)
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
    }
}

// The Wine prefix of these runs: made warm before the first, its server ended after the last.
void wine_prefix(const char* command) {
#ifdef VAKR_E2E_WINE_PREFIX
    const std::string line =
        std::string("WINEPREFIX='") + VAKR_E2E_WINE_PREFIX + "' " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0)
        std::fprintf(stderr, "%s failed for the Wine prefix\n", command);
#else
    (void)command;
#endif
}

void print_figures() {
    auto ratio = [](const std::string& wine, const std::string& linux) {
        if (!figures.contains(wine) || !figures.contains(linux) || figures[linux] <= 0.0)
            return;
        vakr::bench::print_figure("headless_" + wine.substr(5) + "_wine_vs_linux",
                                  figures[wine] / figures[linux]);
    };
    ratio("wine_p50", "linux_p50");
    ratio("wine_p99", "linux_p99");
    ratio("wine_start", "linux_start");
}

}  // namespace

int main(int argc, char** argv) {
    register_benchmarks();
    if (kWithWine)
        wine_prefix(VAKR_SOURCE_DIR "/scripts/wine-warm");
    const int status = vakr::bench::run_benchmarks_then(argc, argv, print_figures);
    if (kWithWine)
        wine_prefix("wineserver -k");
    return status;
}
