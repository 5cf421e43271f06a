#pragma once
// Threads the standard library cannot make: one with a stack of a chosen size, and on Windows
// a detached one made by the system itself.

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace vakr::platform {

// Starts `body` on a new thread that nobody joins. Fails, with the system's text, only when the
// thread cannot be made; `body` has not run then.
Status start_detached_thread(std::function<void()> body);

// Runs `body` on a new thread whose stack is `stack_bytes` and waits for it to end. Fails, with
// the system's text, only when the thread cannot be made; `body` has not run then.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace vakr::platform
