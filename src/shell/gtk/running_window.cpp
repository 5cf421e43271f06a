/*
 * Lets a second start bring the first one's window forward over the session bus. The running
 * instance owns the name from `desktop::k_identifier` and exports one object whose only method,
 * Activate, takes a platform-data dictionary. The second start reads the launcher's token from the
 * environment, packs it under its key and calls Activate synchronously. The running side hands
 * that token to GTK as the start-up id before it deiconifies and presents the window.
 */
#include "shell/gtk/running_window.h"

#include <cstdlib>

#include "desktop/app_context.h"

namespace vakr::shell {
namespace {

constexpr const char* k_object_path = "/com/vakr/fontmanager";
constexpr const char* k_interface = "org.freedesktop.Application";
constexpr const char* k_introspection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
// Upper bound, in milliseconds, on how long a second start waits for the running one's answer.
constexpr int k_call_timeout_ms = 5000;

std::string bus_name() {
    return std::string(desktop::k_identifier);
}

// The Wayland key is tried first, the X11 one only if it is absent; "&s" borrows the string from
// `platform_data`, so the token is valid only while the caller still holds the variant. An empty
// token is ignored.
void bring_forward(GtkWindow* window, GVariant* platform_data) {
    const char* token = nullptr;
    if (!g_variant_lookup(platform_data, "activation-token", "&s", &token))
        g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token);
    // The launcher's token lets the window take the focus where the window manager guards it.
    if (token != nullptr && *token != '\0')
        gtk_window_set_startup_id(window, token);
    gtk_window_deiconify(window);
    gtk_window_present(window);
}

// Any method other than Activate is answered with UnknownMethod; Activate's one argument, the
// a{sv} dictionary, is child 0 of the parameter tuple, and the reply carries no values.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer window) {
    if (g_strcmp0(method, "Activate") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    GVariant* platform_data = g_variant_get_child_value(parameters, 0);
    bring_forward(GTK_WINDOW(window), platform_data);
    g_variant_unref(platform_data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer window) {
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_introspection, nullptr);
    // If the XML cannot be parsed nothing is exported, and a second start's Activate call goes
    // unanswered.
    if (node == nullptr)
        return;
    g_dbus_connection_register_object(connection, k_object_path, node->interfaces[0], &vtable,
                                      window, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

}  // namespace

// The first variable that is set and non-empty wins: with XDG_ACTIVATION_TOKEN=abc the result is
// {"activation-token", "abc"}. With neither set, the key is empty and Activate receives an empty
// dictionary.
LaunchToken launch_token_from_environment() {
    for (const auto& [variable, key] : {std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"},
                                        std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"}}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return {key, value};
    }
    return {};
}

// `window` travels as user data to on_bus_acquired and from there into the registration, so each
// Activate call reaches this window.
void answer_activation(GtkWindow* window) {
    // The name stays ours until the process ends; a second owner is not queued behind us.
    g_bus_own_name(G_BUS_TYPE_SESSION, bus_name().c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                   on_bus_acquired, nullptr, nullptr, window, nullptr);
}

// NO_AUTO_START keeps the bus from launching a program for the name, so with no owner the call
// simply fails. The answer or error is dropped because the second start ends either way.
void activate_running_window(const LaunchToken& token) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return;
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    if (!token.key.empty()) {
        g_variant_builder_add(&platform_data, "{sv}", token.key.c_str(),
                              g_variant_new_string(token.value.c_str()));
    }
    GVariant* answer = g_dbus_connection_call_sync(
        bus, bus_name().c_str(), k_object_path, k_interface, "Activate",
        g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        k_call_timeout_ms, nullptr, nullptr);
    if (answer != nullptr)
        g_variant_unref(answer);
    g_object_unref(bus);
}

}  // namespace vakr::shell
