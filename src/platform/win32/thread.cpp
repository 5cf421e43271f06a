#include "platform/thread.h"

#include <windows.h>

#include "platform/os_error.h"

namespace vakr::platform {
namespace {

DWORD WINAPI run_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
    // The size is what the thread may grow to; the executable's own reserve stays as it is.
    const HANDLE thread =
        CreateThread(nullptr, stack_bytes, run_body, const_cast<std::function<void()>*>(&body),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return fail(last_os_error().text);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return ok();
}

}  // namespace vakr::platform
