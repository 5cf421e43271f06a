// The headless program of this build in an isolated session: a snapshot's round trip through
// the bridge (p50 and p99 over 1,000 calls), the time from process start to the first answered
// snapshot, and the resident memory of the idle process. The built-in service is not reachable
// from here, so the free-font list fails once and is not asked for again within a run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/program.h"

namespace {

using namespace std::chrono_literals;

// The program under test: this build's, or another build's named by VAKR_BENCH_HEADLESS.
std::string headless() {
    const char* other = std::getenv("VAKR_BENCH_HEADLESS");
    return other != nullptr && other[0] != '\0' ? other : VAKR_HEADLESS;
}
using Clock = std::chrono::steady_clock;
using vakr::e2e::Program;
using vakr::e2e::Session;

// The built-in origin is no local address: a proxy address on 127.0.0.1 where nothing listens
// makes its refresh fail at once without any lookup or traffic leaving the machine.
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

void BM_SnapshotRoundTrip(benchmark::State& state) {
    Session session;
    keep_traffic_local(session);
    Program program(headless(), session);
    // The first call waits for the start-up refresh; it is not measured.
    if (!round_trip(program, 1)) {
        state.SkipWithError("no answer from the program");
        return;
    }
    std::vector<double> samples;
    int id = 2;
    for (auto _ : state) {
        samples.clear();
        for (int i = 0; i < 1000; ++i) {
            const auto start = Clock::now();
            if (!round_trip(program, id++)) {
                state.SkipWithError("a call went unanswered");
                break;
            }
            samples.push_back(micros(Clock::now() - start));
        }
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
        state.counters["max_us"] = samples.back();
    }
    state.counters["idle_rss_kib"] = [&] {
        std::this_thread::sleep_for(1s);
        return static_cast<double>(resident_kib(program.pid()));
    }();
    stop(program);
}
BENCHMARK(BM_SnapshotRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartToFirstSnapshot(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        Session session;  // a first start each time: folders, stores, device id
        keep_traffic_local(session);
        const auto start = Clock::now();
        Program program(headless(), session);
        if (!round_trip(program, 1)) {
            state.SkipWithError("no answer from the program");
            break;
        }
        samples.push_back(micros(Clock::now() - start) / 1000.0);
        state.PauseTiming();
        stop(program);
        state.ResumeTiming();
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty())
        state.counters["median_ms"] = samples[samples.size() / 2];
}
BENCHMARK(BM_StartToFirstSnapshot)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
