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
#include "service/service_state.h"
#include "service/snapshot.h"
#include "support/paired.h"

namespace {

// A store folder for one benchmark, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vakr-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

vakr::fonts::FontInfo record(const std::string& id) {
    vakr::fonts::FontInfo info;
    info.id = id;
    info.name = "字體名稱 " + id;
    info.family = "字體家族 " + id;
    info.family_id = "free-family";
    info.category = "黑體";
    info.description = std::string(300, 'd');
    info.specimen = "永字八法";
    return info;
}

// Free records padded so that the service's answer for all of them is just under 1 MiB.
std::vector<vakr::fonts::FreeFont> free_list_of_one_mebibyte() {
    constexpr std::size_t kRecords = 500;
    constexpr std::size_t kAnswerLimit = 1'048'576;
    std::vector<vakr::fonts::FreeFont> fonts;
    for (std::size_t i = 0; i < kRecords; ++i) {
        vakr::fonts::FreeFont font;
        font.info = record("free-" + std::to_string(i));
        font.version = "1.000";
        font.author = "Author";
        font.license = "OFL-1.1";
        font.license_text = "L";
        font.source_text = "S";
        font.sha256 = std::string(64, 'a');
        font.bytes = 123456;
        font.weight = 400;
        fonts.push_back(std::move(font));
    }
    // Measure one record as the list carries it and fill the licence texts up to the limit.
    std::string one;
    vakr::fonts::serialize_font_entry(vakr::fonts::FontEntry{fonts[0]}, one);
    const std::size_t per_record = kAnswerLimit / kRecords - 1;  // a comma between records
    const std::size_t padding = per_record > one.size() ? per_record - one.size() : 0;
    for (auto& font : fonts)
        font.license_text += std::string(padding, 'x');
    return fonts;
}

// A signed-in state at the largest lists, in a scratch folder of its own.
class LargestState {
  public:
    LargestState() {
        auto client = vakr::backend::ApiClient::create(vakr::backend::default_config());
        if (!client) {
            error_ = client.error();
            return;
        }
        vakr::service::ServiceEnvironment environment{
            .registry = std::make_shared<vakr::platform::FakeFontRegistry>(),
            .clock = std::make_shared<vakr::base::ManualClock>(),
            .make_client = [&]() -> vakr::Result<vakr::backend::ApiClient> { return *client; },
        };
        auto state = vakr::service::new_service_state(dir_.path(), std::move(environment));
        if (!state) {
            error_ = state.error();
            return;
        }
        state->session = vakr::service::Auth{"token", "account", "user@example.hk"};
        for (int i = 0; i < 500; ++i)
            state->catalogue.push_back(record("font-" + std::to_string(i)));
        if (auto set = state->free_store.set_free_fonts(free_list_of_one_mebibyte()); !set) {
            error_ = set.error();
            return;
        }
        state_.emplace(std::move(*state));
    }

    // Null when the state could not be made; error() says why.
    const vakr::service::ServiceState* get() const { return state_ ? &*state_ : nullptr; }
    const std::string& error() const { return error_; }

  private:
    ScratchDir dir_;
    std::optional<vakr::service::ServiceState> state_;
    std::string error_;
};

const LargestState& largest_state() {
    static const LargestState state;
    return state;
}

// The largest state, or null after marking the benchmark skipped with the reason.
const vakr::service::ServiceState* state_or_skip(benchmark::State& bench) {
    const auto* state = largest_state().get();
    if (state == nullptr)
        bench.SkipWithError(largest_state().error().c_str());
    return state;
}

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
