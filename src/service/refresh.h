#pragma once
// Keeping the catalogue and the free-font list current, and the catalogue-font store in step
// with the sign-in. All run while the caller holds the state's lock, network waits included.

#include <chrono>
#include <string_view>

#include "service/service_state.h"

namespace vakr::service {

inline constexpr std::chrono::seconds kCatalogueInterval{60};
inline constexpr std::chrono::seconds kFreeInterval{300};
inline constexpr std::chrono::seconds kFreeRetryInterval{60};

inline constexpr std::string_view kFreeListUnavailable =
    "免費字體暫未能載入。請稍後重新整理；已啟用的免費字體仍可使用。";

// Reconcile, the steps whose time has come, reconcile again.
void run_due_refreshes(ServiceState& state);

// Fetches the catalogue while signed in; a failure becomes the notice and keeps the last good
// catalogue and the session. The next attempt is due 60 s later whatever happened.
void refresh_catalogue(ServiceState& state);

// Fetches and validates the free-font list; a failure keeps the last good list and sets the
// free-font notice. Next attempt after 300 s, or 60 s after a failure.
void refresh_free_fonts(ServiceState& state);

// Catalogue fonts stay registered only while someone is signed in; leftover journal records are
// retried. A failure becomes the notice.
void reconcile_managed_fonts(ServiceState& state);

}  // namespace vakr::service
