#pragma once
// Detached tasks. Every task gets a thread of its own: the program runs only a handful at once,
// and a task that blocks while it holds or waits for the state lock can never starve another of
// a worker.

#include <functional>

#include "base/result.h"

namespace vakr::desktop {

// Starts `task` on a new detached thread. Fails only when no thread can be started.
Status spawn_detached(std::function<void()> task);

}  // namespace vakr::desktop
