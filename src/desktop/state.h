#pragma once
// The one managed object: a shared handle to the first-come-first-served mutex around the
// service state. Every command, the refresh ticker and the exit task reach the state through it.

#include <memory>

#include "base/fifo_mutex.h"
#include "service/service_state.h"

namespace vakr::desktop {

using State = std::shared_ptr<base::FifoMutex<service::ServiceState>>;

}  // namespace vakr::desktop
