/*
 * Wraps the platform's detached-thread start and turns its failure into a Status with a prefixed
 * message.
 */
#include "desktop/runtime.h"

#include "platform/thread.h"

namespace vakr::desktop {

Status spawn_detached(std::function<void()> task) {
    if (auto started = platform::start_detached_thread(std::move(task)); !started)
        return fail("unable to start a task: " + started.error());
    return ok();
}

}  // namespace vakr::desktop
