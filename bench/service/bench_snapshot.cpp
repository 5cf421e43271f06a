// What every command costs at the end: building the snapshot under the lock and writing it,
// at the largest lists the program accepts (500 catalogue records; a free-font list answer of
// 1 MiB). The writer is held against nlohmann::json's dump of the same document, tree built
// beforehand, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/api_client.h"
#include "backend/config.h"
#include "base/clock.h"
#include "fonts/free_font.h"
#include "platform/fake/fake_font_registry.h"
#include "service/largest_state.h"
#include "service/service_state.h"
#include "service/snapshot.h"
#include "support/paired.h"

namespace {

using vakr::bench::largest_state;
using vakr::bench::state_or_skip;

void BM_Snapshot(benchmark::State& bench) {
    const auto* state = state_or_skip(bench);
    if (state == nullptr)
        return;
    std::size_t bytes = 0;
    for (auto _ : bench) {
        auto snapshot = vakr::service::build_snapshot(*state);
        std::string json = vakr::service::serialize_snapshot(snapshot);
        bytes = json.size();
        benchmark::DoNotOptimize(json.data());
    }
    bench.counters["snapshot_bytes"] = static_cast<double>(bytes);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

// The lock is held only for building; writing runs after it is released.
void BM_BuildOnly(benchmark::State& bench) {
    const auto* state = state_or_skip(bench);
    if (state == nullptr)
        return;
    for (auto _ : bench)
        benchmark::DoNotOptimize(vakr::service::build_snapshot(*state));
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMillisecond);

void BM_WriteOnly(benchmark::State& bench) {
    const auto* state = state_or_skip(bench);
    if (state == nullptr)
        return;
    const auto snapshot = vakr::service::build_snapshot(*state);
    for (auto _ : bench) {
        std::string json = vakr::service::serialize_snapshot(snapshot);
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond);

// The yardstick: nlohmann::json's dump of the same document, its tree made beforehand.
void BM_NlohmannDump(benchmark::State& bench) {
    const auto* state = state_or_skip(bench);
    if (state == nullptr)
        return;
    const auto tree = nlohmann::json::parse(
        vakr::service::serialize_snapshot(vakr::service::build_snapshot(*state)));
    for (auto _ : bench) {
        std::string json = tree.dump();
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// FIGURE snapshot_write_vs_nlohmann_dump: the writer's time over dump's, median of pairs.
void print_write_figure() {
    const auto* state = largest_state().get();
    if (state == nullptr)
        return;
    const auto snapshot = vakr::service::build_snapshot(*state);
    const std::string written = vakr::service::serialize_snapshot(snapshot);
    const auto tree = nlohmann::json::parse(written);
    // nlohmann::json keeps members sorted by name, so only the length can be compared.
    if (tree.dump().size() != written.size()) {
        std::fprintf(stderr, "the two writers disagree: the ratio would compare other work\n");
        return;
    }
    constexpr int kRunsPerSample = 5;
    const double ratio = vakr::bench::paired_median_ratio(
        [&] {
            for (int i = 0; i < kRunsPerSample; ++i) {
                std::string json = vakr::service::serialize_snapshot(snapshot);
                benchmark::DoNotOptimize(json.data());
            }
        },
        [&] {
            for (int i = 0; i < kRunsPerSample; ++i) {
                std::string json = tree.dump();
                benchmark::DoNotOptimize(json.data());
            }
        },
        101);
    vakr::bench::print_figure("snapshot_write_vs_nlohmann_dump", ratio);
}

}  // namespace

int main(int argc, char** argv) {
    return vakr::bench::run_benchmarks_then(argc, argv, print_write_figure);
}
