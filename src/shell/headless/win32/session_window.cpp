#include "shell/headless/win32/session_window.h"

#include <windows.h>

#include <future>
#include <memory>

#include "platform/os_error.h"
#include "platform/thread.h"

namespace vakr::shell::win32 {
namespace {

struct SessionWindow {
    std::function<void()> session_ends;
};

// Answers what other threads send this one (the hand-shake's own font-change broadcast among
// it, which would otherwise wait for its time-out) and never returns.
[[noreturn]] void hold_until_the_process_ends() {
    for (;;) {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        MSG ignored;
        PeekMessageW(&ignored, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

LRESULT CALLBACK session_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SessionWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_QUERYENDSESSION:
            // The program never stands in the way: its fonts go in the hand-shake that follows.
            return TRUE;
        case WM_ENDSESSION:
            // FALSE: the session goes on after all (another program refused).
            if (wparam != FALSE && self != nullptr) {
                self->session_ends();
                hold_until_the_process_ends();
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

Status start_session_window(std::function<void()> session_ends) {
    auto made = std::make_shared<std::promise<Status>>();
    std::future<Status> created = made->get_future();
    const Status started =
        platform::start_detached_thread([made, session_ends = std::move(session_ends)]() mutable {
            SessionWindow self{std::move(session_ends)};
            const HINSTANCE instance = GetModuleHandleW(nullptr);
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = session_window_procedure;
            window_class.hInstance = instance;
            window_class.lpszClassName = k_session_window_class;
            if (RegisterClassExW(&window_class) == 0 &&
                GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
                made->set_value(fail(platform::last_os_error().text));
                return;
            }
            // A top-level window (no parent, not HWND_MESSAGE) that is never shown.
            const HWND window =
                CreateWindowExW(0, k_session_window_class, L"VAKR Font Manager", WS_OVERLAPPED, 0,
                                0, 0, 0, nullptr, nullptr, instance, &self);
            if (window == nullptr) {
                made->set_value(fail(platform::last_os_error().text));
                return;
            }
            made->set_value(ok());
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            DestroyWindow(window);
        });
    if (!started)
        return started;
    return created.get();
}

}  // namespace vakr::shell::win32
