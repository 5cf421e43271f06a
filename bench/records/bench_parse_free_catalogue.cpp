// parse_free_catalogue on free-font lists of about 1 MiB, the largest answer the service may send.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "fonts/free_font.h"

namespace {

// Target body size in bytes (1 MiB); each record's share of it is derived from this.
constexpr std::size_t kTargetBytes = 1 << 20;

// A list of `count` records whose licence texts are sized so that the body comes to ~1 MiB.
std::string make_list(std::size_t count) {
    // Byte budget for one record: 500 records give 2097 bytes each, and 2500 give 419.
    const std::size_t per_record = kTargetBytes / count;
    std::string body = "[";
    // The loop stops once the body is within one record's budget of the target, so it can hold
    // fewer than `count` records if records come out longer than their budget.
    for (std::size_t i = 0; body.size() < kTargetBytes - per_record && i < count; ++i) {
        const std::string id = "free-font-" + std::to_string(i);
        std::string record = R"({"id":")" + id + R"(","name":"字體 )" + std::to_string(i) +
                             R"(","family":"Family","familyId":"free-family","familyName":"家族",)"
                             R"("styleName":"Regular","category":"Serif","description":"描述文字",)"
                             R"("specimen":"天地玄黃 The quick brown fox","demo":false,)"
                             R"("version":"1.002","author":"Author","license":"OFL-1.1",)"
                             R"("sourceText":"Source notice","sha256":")" +
                             std::string(64, 'a') +
                             R"(","bytes":1234567,"weight":400,)"
                             R"("licenseText":")";
        // Four bytes are held back for the closing quote and brace and the separating comma. If
        // the fixed fields alone already exceed the budget, the licence shrinks to one byte and
        // the record overshoots. record.size() counts UTF-8 bytes, so each CJK character counts as
        // three.
        const std::size_t room =
            per_record > record.size() + 4 ? per_record - record.size() - 4 : 1;
        std::string licence;
        while (licence.size() < room) {
            // In the JSON text this is a backslash followed by n, a two-byte newline escape.
            licence += "Permission is hereby granted.\\n";
        }
        // The cut can fall between the backslash and the n of an escape.
        licence.resize(room);
        // A lone trailing backslash would escape the closing quote and leave the JSON
        // unterminated, so it becomes a period.
        if (licence.back() == '\\') {
            licence.back() = '.';
        }
        record += licence + "\"}";
        // A comma goes before every record except the first.
        body += (i > 0 ? "," : "") + record;
    }
    return body + "]";
}

void run(benchmark::State& state, const std::string& body) {
    for (auto _ : state) {
        // The catalogue is parsed afresh on every iteration. On failure, the benchmark is skipped
        // with the parser's own message.
        auto fonts = vakr::fonts::parse_free_catalogue(body);
        if (!fonts) {
            state.SkipWithError(fonts.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(fonts->data());
    }
    // Bytes processed are iterations times body size, so the report shows throughput per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

// 500 records, the most the list may hold, with long licence texts.
void BM_ParseFreeCatalogue_500Records(benchmark::State& state) {
    // The static local builds the body once, on first call, outside the timed loop.
    static const std::string body = make_list(500);
    run(state, body);
}
BENCHMARK(BM_ParseFreeCatalogue_500Records);

// Many short records: the per-member cost dominates.
void BM_ParseFreeCatalogue_ShortRecords(benchmark::State& state) {
    static const std::string body = make_list(2500);
    run(state, body);
}
BENCHMARK(BM_ParseFreeCatalogue_ShortRecords);

// Baseline: nlohmann's SAX parser over the same bytes with a handler that keeps nothing, the
// floor under any reader built on it.
struct DiscardingSax : nlohmann::json_sax<nlohmann::json> {
    // Every value callback returns true so parsing continues while nothing is kept.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false stops the parse, which makes sax_parse report failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

void run_baseline(benchmark::State& state, const std::string& body) {
    for (auto _ : state) {
        DiscardingSax sax;
        // sax_parse returns false on malformed input or when the handler stops it.
        const bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &sax);
        if (!ok) {
            state.SkipWithError("baseline parse failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_BaselineSax_500Records(benchmark::State& state) {
    static const std::string body = make_list(500);
    run_baseline(state, body);
}
BENCHMARK(BM_BaselineSax_500Records);

void BM_BaselineSax_ShortRecords(benchmark::State& state) {
    static const std::string body = make_list(2500);
    run_baseline(state, body);
}
BENCHMARK(BM_BaselineSax_ShortRecords);

}  // namespace

// BENCHMARK_MAIN defines main, which runs all four registered benchmarks.
BENCHMARK_MAIN();
