// One poll of the window at the largest lists, on the native side: building the snapshot,
// writing it, making the bridge's envelope (AnswerMemory) and the script value that goes back
// to the page (the engine then copies it to the web process, where the page parses it). An
// answer equal to the last one travels as a number; a changed one travels whole. Held against
// building and writing alone, in the same run: an unchanged poll should cost the bridge next to
// nothing beyond the snapshot itself.
#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

#include <string>

#include "service/largest_state.h"
#include "service/snapshot.h"
#include "shell/bridge.h"
#include "shell/gtk/engine.h"
#include "support/paired.h"

namespace {

using vakr::bench::largest_state;
using vakr::bench::state_or_skip;

JSCContext* script_context() {
    static JSCContext* context = jsc_context_new();
    return context;
}

std::string snapshot_json(const vakr::service::ServiceState& state) {
    return vakr::service::serialize_snapshot(vakr::service::build_snapshot(state));
}

// What the window does for one answer, up to handing the value to the engine; `unchanged`:
// the page holds an equal answer.
void bridge_answer(std::string json, bool unchanged) {
    static vakr::shell::AnswerMemory memory;
    static std::uint64_t held = 0;
    const std::string text =
        memory.envelope(std::move(json), unchanged ? std::optional(held) : std::nullopt);
    if (text.starts_with("{\"ok\""))
        ++held;  // the page keeps it
    JSCValue* value = jsc_value_new_string(script_context(), text.c_str());
    benchmark::DoNotOptimize(value);
    g_object_unref(value);
}

void BM_SnapshotBuildAndWrite(benchmark::State& bench) {
    const auto* state = state_or_skip(bench);
    if (state == nullptr)
        return;
    for (auto _ : bench) {
        std::string json = snapshot_json(*state);
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_SnapshotBuildAndWrite)->Unit(benchmark::kMillisecond);

void BM_PollThroughBridge(benchmark::State& bench, bool unchanged) {
    const auto* state = state_or_skip(bench);
    if (state == nullptr)
        return;
    bridge_answer(snapshot_json(*state), false);
    for (auto _ : bench)
        bridge_answer(snapshot_json(*state), unchanged);
}
BENCHMARK_CAPTURE(BM_PollThroughBridge, unchanged, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PollThroughBridge, changed, false)->Unit(benchmark::kMillisecond);

// FIGURE bridge_poll_unchanged_vs_snapshot: an unchanged poll's native cost over building and
// writing the snapshot alone, median of pairs; FIGURE bridge_poll_changed_vs_snapshot: the same
// for an answer that travels whole.
void print_figures() {
    const auto* state = largest_state().get();
    if (state == nullptr)
        return;
    auto snapshot_alone = [&] {
        std::string json = snapshot_json(*state);
        benchmark::DoNotOptimize(json.data());
    };
    bridge_answer(snapshot_json(*state), false);
    vakr::bench::print_figure(
        "bridge_poll_unchanged_vs_snapshot",
        vakr::bench::paired_median_ratio([&] { bridge_answer(snapshot_json(*state), true); },
                                         snapshot_alone, 101));
    vakr::bench::print_figure(
        "bridge_poll_changed_vs_snapshot",
        vakr::bench::paired_median_ratio([&] { bridge_answer(snapshot_json(*state), false); },
                                         snapshot_alone, 101));
}

}  // namespace

int main(int argc, char** argv) {
    return vakr::bench::run_benchmarks_then(argc, argv, print_figures);
}
