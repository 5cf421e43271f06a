#pragma once
// The browser engine as the window runs it: the web context that serves our scheme out of the
// asset table, the view's settings and the content manager that carries the bridge. The window
// and the engine-floor benchmark build their views from these, so both run the same engine.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/app_context.h"

namespace vakr::shell {

inline constexpr std::string_view k_scheme = "vakr";
inline constexpr std::string_view k_page_origin = "vakr://app";

// The script that defines globalThis.__VAKR_SHELL__ before the page's own scripts run.
std::string_view bridge_script();

// Whether `uri` is an address of the page's origin.
bool is_page_uri(const char* uri);

// The address of the window's page.
std::string page_uri(const desktop::WindowConfig& config);

// Answers a request of our scheme: not found, or `body` as a 200 of type `mime` that the engine
// may not sniff, with `policy` as its content security policy unless that is empty.
void finish_not_found(WebKitURISchemeRequest* request);
void finish_with_body(WebKitURISchemeRequest* request, std::string body, const std::string& mime,
                      const std::string& policy);

// Answers a request of our scheme out of the context's asset table, with the policy on every
// HTML answer. Returns the policy it sent (empty for other files).
std::string serve_page_request(WebKitURISchemeRequest* request, const desktop::AppContext& context);

// A web context whose scheme `k_scheme` (secure, CORS-enabled) is answered by `serve`, that
// keeps no data on disk, and that reaches no network and saves no download (lockdown.h).
WebKitWebContext* new_web_context(WebKitURISchemeRequestCallback serve, gpointer data);

// Deletes what earlier versions' engine kept in the program's folder (its HSTS list, storage and
// media keys) and makes the folder this user's alone again. Nothing when the folder is missing.
void remove_engine_leftovers(const std::filesystem::path& folder);

// A content manager with the bridge script and its message handler; `on_message` is connected
// to the handler's messages with reply.
WebKitUserContentManager* new_bridge_content(GCallback on_message, gpointer data);

// The page's view with the window's settings, locked down (lockdown.h). Takes no ownership of
// its arguments.
WebKitWebView* new_page_view(WebKitWebContext* context, WebKitUserContentManager* content,
                             const desktop::WindowConfig& config);

// The bridge's answers: {"ok":value} or {"err":"text"}.
std::string envelope_ok(const std::string& json);
std::string envelope_err(std::string_view message);

// Test and benchmark builds only: runs `script` at document start in the page and appends each
// text the page posts to the handler "vakrProbe" as one line to the file `log_path`.
void add_page_probe(WebKitUserContentManager* content, const std::string& script,
                    const std::string& log_path);

}  // namespace vakr::shell
