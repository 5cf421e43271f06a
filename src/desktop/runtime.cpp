#include "desktop/runtime.h"

#include <system_error>
#include <thread>

namespace vakr::desktop {

Status spawn_detached(std::function<void()> task) {
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& error) {
        return fail(std::string("unable to start a task: ") + error.what());
    }
    return ok();
}

}  // namespace vakr::desktop
