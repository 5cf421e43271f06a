#pragma once
// Everything the running program knows. There is exactly one, behind the shell's FifoMutex;
// every operation of this library takes it while the caller holds that lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/api_client.h"
#include "base/clock.h"
#include "base/result.h"
#include "fonts/font_info.h"
#include "fonts/font_store.h"
#include "fonts/free_font_store.h"
#include "platform/font_registry.h"
#include "service/auth.h"
#include "service/pending_sign_in.h"

namespace vakr::service {

struct ServiceState {
    // What the state runs on. Declared first so that they outlive the stores that use them.
    std::shared_ptr<platform::FontRegistry> registry;
    std::shared_ptr<base::Clock> clock;

    backend::ApiClient api_client;
    fonts::FontStore managed_store;
    fonts::FreeFontStore free_store;
    std::string device_id;
    std::vector<fonts::FontInfo> catalogue;
    std::optional<std::string> free_notice;
    std::optional<Auth> session;
    std::optional<std::string> notice;
    std::optional<PendingSignIn> pending_sign_in;
    base::Clock::time_point free_due{};
    base::Clock::time_point catalogue_due{};
    std::uint64_t sign_in_generation = 0;
    bool online = true;
};

// What new_service_state builds the state on. The defaults are those of the real program.
struct ServiceEnvironment {
    std::shared_ptr<platform::FontRegistry> registry;  // null: the session's registry
    std::shared_ptr<base::Clock> clock;                // null: the steady clock
    // Builds the first client; empty: ApiClient::create with the default setting.
    std::function<Result<backend::ApiClient>()> make_client;
};

// Opens both stores under `folder` (removing what an earlier run left registered), reads or
// makes the "device-id" file and builds the client.
Result<ServiceState> new_service_state(const std::filesystem::path& folder,
                                       ServiceEnvironment environment = {});

}  // namespace vakr::service
