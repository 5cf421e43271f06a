#pragma once
// The work behind activate_free, deactivate_free and configure.
//
// activate_free runs in three phases: prepare (locked), validate and download (unlocked), finish
// (locked again). The finish checks that the connection and the listed version are still the
// ones the download was made for; anything may have happened in between.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "backend/api_client.h"
#include "backend/config.h"
#include "backend/service_error.h"
#include "base/fifo_mutex.h"
#include "base/result.h"
#include "fonts/free_font.h"
#include "service/service_state.h"
#include "service/snapshot.h"

namespace vakr::service {

inline constexpr std::string_view kFreeFontNotListed = "免費字體暫未提供，請重新整理字體庫";
inline constexpr std::string_view kFreeFontChanged = "字體資料已更新，請重新啟用";
inline constexpr std::chrono::seconds kFreeDownloadTimeout{120};

struct PreparedFreeFont {
    backend::ApiClient client;  // a copy; shares the state's HTTPS client
    fonts::FreeFont record;     // as listed when the activation started
};

// Locked: finds the listed record and copies what the download needs.
Result<PreparedFreeFont> prepare_activate_free(const ServiceState& state, std::string_view id);

// Unlocked: validates the single record, then downloads the file (120 s, 32 MiB).
std::expected<std::string, backend::ServiceError> download_free_font(
    const PreparedFreeFont& prepared);

// Locked: refuses when the connection or the listed version changed meanwhile, else installs.
Result<Snapshot> finish_activate_free(ServiceState& state, const PreparedFreeFont& prepared,
                                      std::string_view bytes);

// The three phases in order: locks `state` for the preparation, releases it for the validation
// and download, and locks it again for the finish. The caller holds no lock.
Result<Snapshot> activate_free(base::FifoMutex<ServiceState>& state, std::string_view id);

Result<Snapshot> deactivate_free_font(ServiceState& state, std::string_view id);

// Signs out, removes every free font and starts over with a client for `config`. The new client
// replaces the old one only when everything else succeeded.
Result<Snapshot> apply_config(ServiceState& state, backend::Config config);

// Builds the client that apply_config installs; tests replace it to reach a local service.
using ClientFactory = std::function<Result<backend::ApiClient>(backend::Config)>;
Result<Snapshot> apply_config(ServiceState& state, backend::Config config,
                              const ClientFactory& make_client);

}  // namespace vakr::service
