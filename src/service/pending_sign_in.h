#pragma once
// The browser sign-in that waits for the browser: at most one, kept in the service state.

#include <cstdint>
#include <memory>
#include <string>

#include "service/cancel_signal.h"

namespace vakr::service {

struct PendingSignIn {
    std::string url;                       // the authorize address opened in the browser
    std::shared_ptr<CancelSignal> cancel;  // the waiting attempt holds a second handle
    std::uint64_t generation = 0;          // the attempt's number
};

}  // namespace vakr::service
