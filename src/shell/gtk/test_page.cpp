/*
 * In test builds, serves files from the folder named by VAKR_TEST_PAGE_DIR at the page's origin
 * under "/test/", and appends one line per shown context menu to the file named by
 * VAKR_TEST_MENU_LOG. test_page_uri and serve_test_page share `k_test_prefix` and the same
 * environment check, so the address handed out is the one the handler answers. A false return from
 * serve_test_page leaves the request to its caller. Without VAKR_TEST_HOOKS this file compiles to
 * nothing.
 */
#include "shell/gtk/test_page.h"

#ifdef VAKR_TEST_HOOKS

#include <libsoup/soup.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "shell/gtk/engine.h"

namespace vakr::shell {
namespace {

constexpr std::string_view k_test_prefix = "/test/";

// Unset and empty both mean there is no test page.
const char* test_page_dir() {
    const char* dir = std::getenv("VAKR_TEST_PAGE_DIR");
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

// Only two suffixes are recognised; any other file, for example "style.css", is served as
// application/octet-stream.
std::string mime_of(std::string_view name) {
    if (name.ends_with(".html"))
        return "text/html";
    if (name.ends_with(".js"))
        return "text/javascript";
    return "application/octet-stream";
}

// Short names for the menu log; NO_ACTION is what a separator carries, and an action missing here
// yields nullptr and is logged by number.
const char* action_name(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return "cut";
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return "copy";
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return "paste";
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return "select-all";
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            return "delete";
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            return "download-link";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
            return "open-link";
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
            return "copy-link";
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return "reload";
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return "inspect";
        case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
            return "separator";
        default:
            return nullptr;
    }
}

}  // namespace

// The address is the page origin followed by "/test/index.html".
std::optional<std::string> test_page_uri() {
    if (test_page_dir() == nullptr)
        return std::nullopt;
    return std::string(k_page_origin) + std::string(k_test_prefix) + "index.html";
}

// True whenever the request lies under the prefix, including when the answer is not-found. A name
// containing ".." or '?' is never opened and so gets not-found, as does a missing file;
// "/test/lib/a.js" opens `dir`/lib/a.js and is served as JavaScript with no policy.
bool serve_test_page(WebKitURISchemeRequest* request, const desktop::AppContext& context) {
    const char* dir = test_page_dir();
    const std::string prefix = std::string(k_page_origin) + std::string(k_test_prefix);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (dir == nullptr || !uri.starts_with(prefix))
        return false;
    const std::string name(uri.substr(prefix.size()));
    std::ifstream file;
    if (name.find("..") == std::string::npos && name.find('?') == std::string::npos)
        file.open(std::string(dir) + "/" + name, std::ios::binary);
    if (!file.is_open()) {
        finish_not_found(request);
        return true;
    }
    std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string mime = mime_of(name);
    // HTML gets the embedded page's policy, taken from "/index.html"; every other type is sent
    // with an empty policy string.
    finish_with_body(request, std::move(body), mime,
                     mime == "text/html" ? context.policy_for("/index.html") : std::string());
    return true;
}

// Being connected after, it sees the menu as earlier handlers left it, and runs only when they
// returned FALSE. It returns FALSE itself, so the menu still shows.
void log_shown_menus(WebKitWebView* view) {
    const char* path = std::getenv("VAKR_TEST_MENU_LOG");
    if (path == nullptr)
        return;
    // Lives as long as the view; the process ends with it.
    auto* log = new std::ofstream(path, std::ios::app);
    g_signal_connect_after(
        view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer raw) -> gboolean {
            std::string line = "shown:";
            for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;
                 item = item->next) {
                const WebKitContextMenuAction action =
                    webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data));
                const char* name = action_name(action);
                line += " ";
                // Example line: "shown: cut:剪下 copy:複製"; an action without a short name is written
                // as action-N, and a separator gets no label.
                line += name != nullptr ? name : "action-" + std::to_string(action);
                // The label the user reads; the engine's only getter is the old GtkAction.
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                GtkAction* shown =
                    webkit_context_menu_item_get_action(WEBKIT_CONTEXT_MENU_ITEM(item->data));
                const gchar* label = shown != nullptr ? gtk_action_get_label(shown) : nullptr;
                G_GNUC_END_IGNORE_DEPRECATIONS
                if (label != nullptr && action != WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION)
                    line += std::string(":") + label;
            }
            auto& out = *static_cast<std::ofstream*>(raw);
            out << line << '\n';
            // Flushed per line, so a test can read the file while the program is still running.
            out.flush();
            return FALSE;
        }),
        log);
}

}  // namespace vakr::shell

#endif
