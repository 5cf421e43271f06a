// Verification of the largest accepted font against the bare SHA-256 of the same bytes: the
// checks beyond the digest must cost next to nothing (no copy, no second pass).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/sha256.h"
#include "fonts/verify_font.h"
#include "support/paired.h"
#include "support/sfnt_builder.h"

namespace {

// Built once on first call and kept for the whole run: a font with a single name record, padded
// with one repeated byte up to max_font_bytes, so every benchmark below hashes the largest size
// verify_font accepts.
const std::string& largest_font() {
    static const std::string data = [] {
        std::string font =
            vakr::testing::build_font({{3, 1, 0x0409, 1, vakr::testing::utf16be(u"Bench Family")}});
        font.resize(vakr::fonts::max_font_bytes, '\x5A');
        return font;
    }();
    return data;
}

void BM_Sha256Only(benchmark::State& state) {
    const std::string& data = largest_font();
    for (auto _ : state)
        benchmark::DoNotOptimize(vakr::base::sha256_hex(data));
    // Reporting bytes lets the two single benchmarks be compared as throughput over the same
    // 32-bit-free byte count of data.size().
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_VerifyFont(benchmark::State& state) {
    const std::string& data = largest_font();
    // The expected digest is made outside the loop, so each iteration times verification alone,
    // not the digest that feeds it.
    const std::string expected = vakr::base::sha256_hex(data);
    for (auto _ : state) {
        auto result = vakr::fonts::verify_font(data, expected);
        // A font that fails to verify marks the run as an error instead of timing the failure
        // path.
        if (!result)
            state.SkipWithError("verification failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Both in turn, so that the ratio compares runs under the same machine load.
void BM_VerifyOverDigestRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& data = largest_font();
    const std::string expected = vakr::base::sha256_hex(data);
    // Each iteration adds to both sums under the same load; the ratio divides the totals, e.g. 110
    // ms of verification over 100 ms of digest gives 1.1.
    Clock::duration digest_time{}, verify_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(vakr::base::sha256_hex(data));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(vakr::fonts::verify_font(data, expected));
        const auto t2 = Clock::now();
        digest_time += t1 - t0;
        verify_time += t2 - t1;
    }
    state.counters["ratio"] =
        static_cast<double>(verify_time.count()) / static_cast<double>(digest_time.count());
}

BENCHMARK(BM_Sha256Only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyOverDigestRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// FIGURE verify_font_vs_sha256: verification's time over the bare digest's, median of pairs.
void print_verify_figure() {
    const std::string& data = largest_font();
    const std::string expected = vakr::base::sha256_hex(data);
    // One check before timing: without it a font that fails early could give a small ratio that
    // only looks good.
    if (!vakr::fonts::verify_font(data, expected)) {
        std::fprintf(stderr, "the benchmark font does not verify\n");
        return;
    }
    // 31 pairs, each running both sides back to back, so that load changes hit both alike.
    const double ratio = vakr::bench::paired_median_ratio(
        [&] { benchmark::DoNotOptimize(vakr::fonts::verify_font(data, expected)); },
        [&] { benchmark::DoNotOptimize(vakr::base::sha256_hex(data)); }, 31);
    vakr::bench::print_figure("verify_font_vs_sha256", ratio);
}

}  // namespace

// The exit status is whatever run_benchmarks_then returns.
int main(int argc, char** argv) {
    return vakr::bench::run_benchmarks_then(argc, argv, print_verify_figure);
}
