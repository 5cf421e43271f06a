#include "shell/gtk/lockdown.h"

#include <gio/gio.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vakr::shell {
namespace {

// A TCP port on 127.0.0.1 that this process holds bound but never listens on: a connection to it
// is refused at once, and no other program can take the port while the process lives. The
// socket stays open until the process ends.
std::string refusing_proxy_uri() {
    static const std::string uri = [] {
        GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr);
        if (socket == nullptr)
            return std::string();
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
        g_object_unref(loopback);
        const gboolean bound = g_socket_bind(socket, any_port, FALSE, nullptr);
        g_object_unref(any_port);
        GSocketAddress* local = bound ? g_socket_get_local_address(socket, nullptr) : nullptr;
        if (local == nullptr) {
            g_object_unref(socket);
            return std::string();
        }
        const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
        g_object_unref(local);
        return "http://127.0.0.1:" + std::to_string(port);
    }();
    return uri;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

// The editing items in the page's language: WebKitGTK has no translation for it.
const char* editing_label(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return "剪下";
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return "複製";
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return "貼上";
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return "全選";
        default:
            return nullptr;
    }
}

// Returns TRUE (no menu) everywhere but in a text field, and there leaves the editing items,
// in their order, under their own labels.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit))
        return TRUE;
    std::vector<WebKitContextMenuAction> editing;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        const WebKitContextMenuAction action =
            webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data));
        if (editing_label(action) != nullptr)
            editing.push_back(action);
    }
    webkit_context_menu_remove_all(menu);
    for (WebKitContextMenuAction action : editing) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action_with_label(
                                             action, editing_label(action)));
    }
    return editing.empty();
}

// Engine features that have no setter of their own.
void turn_off_features(WebKitSettings* settings, std::initializer_list<std::string_view> names) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string_view id = webkit_feature_get_identifier(feature);
        if (std::find(names.begin(), names.end(), id) != names.end())
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

void lock_down_context(WebKitWebContext* context) {
    // Without a port to point at, a proxy of the discard service's port: only a privileged
    // program could listen there.
    std::string proxy = refusing_proxy_uri();
    if (proxy.empty())
        proxy = "http://127.0.0.1:9";
    // No ignored hosts: loopback addresses go to the proxy too.
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        settings);
    webkit_network_proxy_settings_free(settings);
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void lock_down_settings(WebKitSettings* settings) {
    webkit_settings_set_enable_webgl(settings, FALSE);  // WebGL 2 goes with it
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    // The managed form of Media Source brings the MediaSource interface back by itself.
    turn_off_features(settings, {"ManagedMediaSource", "MediaDevices", "MediaRecorder"});
}

void lock_down_view(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace vakr::shell
