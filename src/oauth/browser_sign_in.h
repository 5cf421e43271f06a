#pragma once
// The browser sign-in: the body of the `login_browser` command. It prepares an attempt and
// opens the authorize page with the state locked, waits for the browser's callback without the
// lock, and locks again to exchange the code and fetch the catalogue.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/fifo_mutex.h"
#include "base/result.h"
#include "base/version.h"
#include "oauth/receiver_times.h"
#include "service/service_state.h"
#include "service/snapshot.h"

namespace vakr::oauth {

using SharedState = std::shared_ptr<base::FifoMutex<service::ServiceState>>;

inline constexpr std::string_view kPlatform = "windows";
using vakr::kAppVersion;

// What a sign-in runs on; the defaults are the real program's. Tests shorten the waits, record
// the address instead of opening a browser and name the device themselves.
struct SignInOptions {
    std::chrono::steady_clock::duration wait = std::chrono::seconds(300);
    ReceiverTimes receiver;
    // Opens the authorize address; empty: open_in_browser. The result is not looked at.
    std::function<bool(const std::string& address)> open_browser;
    // Names this computer; empty: host_device_name.
    std::function<std::string()> device_name;
};

// Signs in through the system browser. The caller holds no lock; this takes it twice. Returns
// the snapshot after a successful sign-in, or the user message.
Result<service::Snapshot> browser_sign_in(const SharedState& state,
                                          const SignInOptions& options = {});

}  // namespace vakr::oauth
