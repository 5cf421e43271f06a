#pragma once
// Figures that a script reads from a benchmark's output: "FIGURE <name> <value>", one a line.
// A ratio compares two timings taken in turn, pair by pair, so that both halves of a pair see
// the same machine load; the median of the pairs ignores a lucky or an unlucky one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

namespace vakr::bench {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

inline double seconds_of(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median over `pairs` of time(a) / time(b); which of the two goes first alternates, so that
// a warm cache or a frequency step favours neither.
inline double paired_median_ratio(const std::function<void()>& a, const std::function<void()>& b,
                                  int pairs) {
    std::vector<double> ratios;
    ratios.reserve(static_cast<std::size_t>(pairs));
    for (int i = 0; i < pairs; ++i) {
        double time_a = 0.0;
        double time_b = 0.0;
        if (i % 2 == 0) {
            time_a = seconds_of(a);
            time_b = seconds_of(b);
        } else {
            time_b = seconds_of(b);
            time_a = seconds_of(a);
        }
        if (time_b > 0.0)
            ratios.push_back(time_a / time_b);
    }
    return median(std::move(ratios));
}

inline void print_figure(std::string_view name, double value) {
    std::printf("FIGURE %.*s %.3f\n", static_cast<int>(name.size()), name.data(), value);
    std::fflush(stdout);
}

// The body of a benchmark's main: runs the benchmarks that the command line selects, then
// `figures`, which prints the FIGURE lines.
inline int run_benchmarks_then(int argc, char** argv, const std::function<void()>& figures) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    figures();
    return 0;
}

}  // namespace vakr::bench
