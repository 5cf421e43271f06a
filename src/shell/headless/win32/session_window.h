#pragma once
// The end of the user's session (log-off, shut-down, restart) as a Windows program hears it. A
// process that loads user32 (as this one does, for the font table) never gets the console's
// CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT; Windows sends WM_QUERYENDSESSION and WM_ENDSESSION
// to its top-level windows instead. Message-only windows get no broadcasts, so this is a
// hidden top-level window.

#include <functional>

#include "base/result.h"

namespace vakr::shell::win32 {

// The window's class name, by which tests find it.
inline constexpr wchar_t k_session_window_class[] = L"VakrFontManagerSession";

// Makes the hidden window on a thread of its own, with its own message loop, and returns once
// the window exists. It agrees to every WM_QUERYENDSESSION; on WM_ENDSESSION for an ending
// session it calls `session_ends` and never returns from that message, while still answering
// the messages other threads send it: Windows ends the process as soon as it returns, and the
// exit hand-shake must remove the fonts and end the process itself (or the system's time limit
// does).
Status start_session_window(std::function<void()> session_ends);

}  // namespace vakr::shell::win32
