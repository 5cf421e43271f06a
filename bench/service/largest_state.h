#pragma once
// The service state at the largest lists the program accepts (500 catalogue records; a
// free-font list answer of 1 MiB), signed in, in a scratch folder of its own: what the
// benchmarks of a command's snapshot and of its way through the bridge measure.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/api_client.h"
#include "backend/config.h"
#include "base/clock.h"
#include "fonts/free_font.h"
#include "platform/fake/fake_font_registry.h"
#include "service/service_state.h"
#include "service/snapshot.h"

namespace vakr::bench {
namespace largest {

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

inline vakr::fonts::FontInfo record(const std::string& id) {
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
inline std::vector<vakr::fonts::FreeFont> free_list_of_one_mebibyte() {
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

}  // namespace largest

inline const largest::LargestState& largest_state() {
    static const largest::LargestState state;
    return state;
}

// The largest state, or null after marking the benchmark skipped with the reason.
inline const vakr::service::ServiceState* state_or_skip(benchmark::State& bench) {
    const auto* state = largest_state().get();
    if (state == nullptr)
        bench.SkipWithError(largest_state().error().c_str());
    return state;
}

}  // namespace vakr::bench
