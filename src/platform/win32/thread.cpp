#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <memory>

#include "platform/os_error.h"

namespace vakr::platform {
namespace {

DWORD WINAPI run_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}

unsigned __stdcall run_detached(void* raw) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return 0;
}

}  // namespace

// Made by the C runtime's own call rather than through the POSIX thread layer: under Wine a
// thread made by that layer and detached at once now and then never started.
Status start_detached_thread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const auto thread = _beginthreadex(nullptr, 0, run_detached, owned.get(), 0, nullptr);
    if (thread == 0)
        return fail(last_os_error().text);
    owned.release();  // the thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return ok();
}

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
