#include "shell/gtk/engine.h"

#include <libsoup/soup.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/json_write.h"
#include "desktop/asset_table.h"
#include "shell/gtk/lockdown.h"

namespace vakr::shell {
namespace {

constexpr guint k_web_memory_limit_mb = 64;
constexpr gdouble k_memory_poll_seconds = 30;

}  // namespace

bool is_page_uri(const char* uri) {
    const std::string prefix = std::string(k_page_origin) + "/";
    return uri != nullptr && std::string_view(uri).starts_with(prefix);
}

std::string page_uri(const desktop::WindowConfig& config) {
    return std::string(k_page_origin) + "/" + config.url;
}

std::string envelope_ok(const std::string& json) {
    return "{\"ok\":" + json + "}";
}

std::string envelope_err(std::string_view message) {
    std::string out = "{\"err\":";
    base::write_json_string(out, message);
    return out + "}";
}

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_with_body(WebKitURISchemeRequest* request, std::string body, const std::string& mime,
                      const std::string& policy) {
    // The stream reads the bytes in place; the GBytes frees them with the stream.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer raw) { delete static_cast<std::string*>(raw); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (!policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

std::string serve_page_request(WebKitURISchemeRequest* request,
                               const desktop::AppContext& context) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<desktop::ServedAsset> asset;
    if (is_page_uri(uri)) {
        asset = desktop::serve_asset(*context.assets,
                                     std::string_view(uri).substr(k_page_origin.size()));
    }
    if (!asset) {
        finish_not_found(request);
        return {};
    }
    const std::string policy = asset->is_html ? context.policy_for(asset->path) : std::string();
    finish_with_body(request, std::move(asset->body), asset->mime, policy);
    return policy;
}

WebKitWebContext* new_web_context(WebKitURISchemeRequestCallback serve, gpointer data) {
    // Once drawn the page needs about 20 MB of its own; above a third of this limit the web
    // process drops its caches and hands freed memory back. It is never killed for its size.
    // Each check reads the process's memory map and each release runs a collection and returns
    // pages to the system, which at full lists was most of the idle window's work; checked
    // every half minute the memory stays the same.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, k_web_memory_limit_mb);
    webkit_memory_pressure_settings_set_poll_interval(memory, k_memory_poll_seconds);
    // The page keeps nothing, so the engine keeps nothing on disk either: no cookies, local
    // storage, HSTS list, media keys or disk cache. Its default folder would be the program's.
    WebKitWebsiteDataManager* nothing_kept = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory,
                                        "website-data-manager", nothing_kept, nullptr));
    g_object_unref(nothing_kept);
    webkit_memory_pressure_settings_free(memory);
    // One local page without navigation: no memory or page cache.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(k_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, data, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    lock_down_context(context);
    return context;
}

WebKitUserContentManager* new_bridge_content(GCallback on_message, gpointer data) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string allow = std::string(k_page_origin) + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        std::string(bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vakr",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vakr", on_message, data);
    return content;
}

WebKitWebView* new_page_view(WebKitWebContext* context, WebKitUserContentManager* content,
                             const desktop::WindowConfig& config) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config.javascript);
    webkit_settings_set_enable_developer_extras(settings, config.devtools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Drawn in software the page shows sooner, without the compositor's blank first frames, and
    // the web process needs less than half the memory. The one thing lost is the blur behind a
    // dialog (backdrop-filter is drawn only when compositing); its tint stays.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    lock_down_settings(settings);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "settings", settings,
                                              nullptr));
    g_object_unref(settings);
    lock_down_view(view);
    return view;
}

void add_page_probe(WebKitUserContentManager* content, const std::string& script,
                    const std::string& log_path) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler(content, "vakrProbe");
    // Lives as long as the page; the process ends with it.
    auto* log = new std::ofstream(log_path, std::ios::app);
    g_signal_connect(
        content, "script-message-received::vakrProbe",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer raw) {
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            char* text = jsc_value_to_string(value);
            auto& out = *static_cast<std::ofstream*>(raw);
            out << text << '\n';
            out.flush();
            g_free(text);
        }),
        log);
}

void remove_engine_leftovers(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return;
    // Left by versions whose engine kept its data in the program's folder, and made it readable
    // by every user before the program could make it its own.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    for (const char* name : {"hsts-storage.sqlite", "storage", "mediakeys"})
        fs::remove_all(folder / name, error);  // a link goes, not what it points at
}

}  // namespace vakr::shell
