#pragma once
// What the page may not do, whatever its markup asks: the engine reaches no network, saves no
// download, offers no menu but the editing one in text fields, and runs without the graphics,
// audio, media and capture interfaces that the page never uses. The policy header and the
// navigation filter already refuse these; this holds even where they are not asked.

#include <webkit2/webkit2.h>

namespace vakr::shell {

// Every network request of the context goes to a proxy address that refuses every connection,
// and every download is cancelled as it starts. The page's own scheme is answered in process
// and never sees the proxy.
void lock_down_context(WebKitWebContext* context);

// Turns off WebGL (1 and 2), Web Audio, Media Source, media elements, media capture and
// WebRTC. The clipboard text writer stays.
void lock_down_settings(WebKitSettings* settings);

// The right-click menu: in a text field only cut, copy, paste and select all (剪下, 複製, 貼上,
// 全選); elsewhere none.
void lock_down_view(WebKitWebView* view);

}  // namespace vakr::shell
