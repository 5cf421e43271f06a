#pragma once
// A thread with a stack of a chosen size, for work that needs more than the default.

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace vakr::platform {

// Runs `body` on a new thread whose stack is `stack_bytes` and waits for it to end. Fails, with
// the system's text, only when the thread cannot be made; `body` has not run then.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace vakr::platform
