#pragma once
// Small helpers that both window benchmarks use to read the probe's reports and sum up runs.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "window/screen_watcher.h"

namespace vakr::bench {

inline double epoch_ms(ScreenWatcher::Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

inline ScreenWatcher::Clock::time_point from_epoch_ms(double ms) {
    return ScreenWatcher::Clock::time_point(
        std::chrono::duration_cast<ScreenWatcher::Clock::duration>(
            std::chrono::duration<double, std::milli>(ms)));
}

// A number the page reported, or 0 when it sent none.
inline double number(const base::JsonValue* value) {
    if (value == nullptr)
        return 0;
    if (value->is_unsigned())
        return static_cast<double>(value->as_unsigned());
    if (value->is_negative())
        return static_cast<double>(value->as_negative());
    if (value->is_number())
        return std::strtod(value->raw_number().c_str(), nullptr);
    return 0;
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Printed beside the figures: a loaded machine explains a slow run.
inline std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace vakr::bench
