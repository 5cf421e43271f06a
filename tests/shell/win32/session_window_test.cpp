// The hidden window by which the end of the session reaches the program: found as a top-level
// window (broadcasts reach no message-only window), it agrees to the session's end, makes the
// exit request when the session does end, and then holds that message back while it still
// answers what other threads send it.

#include "shell/headless/win32/session_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

namespace vakr::shell::win32 {
namespace {

// This process's window of that class: test processes that run side by side share the desktop,
// and FindWindowW alone could find another's. It looks at top-level windows only; message-only
// ones are not among them.
HWND own_session_window() {
    for (HWND window = FindWindowExW(nullptr, nullptr, k_session_window_class, nullptr);
         window != nullptr;
         window = FindWindowExW(nullptr, window, k_session_window_class, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}

TEST(SessionWindow, IsAHiddenTopLevelWindowOnAThreadOfItsOwn) {
    ASSERT_TRUE(start_session_window([] {}));
    const HWND window = own_session_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
}

TEST(SessionWindow, TheEndOfTheSessionMakesOneRequestAndIsHeldWhileSentMessagesAreAnswered) {
    std::atomic<int> requests{0};
    ASSERT_TRUE(start_session_window([&] { ++requests; }));
    const HWND window = own_session_window();
    ASSERT_NE(window, nullptr);
    auto send = [&](UINT message, WPARAM wparam, LPARAM lparam, UINT limit_ms, DWORD_PTR& answer) {
        return SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, limit_ms, &answer);
    };

    DWORD_PTR answer = 0;
    ASSERT_NE(send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, 5000, answer), 0);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the program must not refuse the end";
    EXPECT_EQ(requests, 0) << "being asked is not the end";

    // Another program refused: the session goes on.
    ASSERT_NE(send(WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, 5000, answer), 0);
    EXPECT_EQ(requests, 0);

    // The session ends: the request is made and the message is never answered, since Windows
    // would end the process as soon as it were.
    SetLastError(0);
    EXPECT_EQ(send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 1000, answer), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(requests, 1);

    // The exit hand-shake's own font-change broadcast reaches the held window too; it must not
    // wait for its time-out there.
    EXPECT_NE(send(WM_FONTCHANGE, 0, 0, 5000, answer), 0);
    EXPECT_NE(send(WM_QUERYENDSESSION, 0, 0, 5000, answer), 0);
    EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace vakr::shell::win32
