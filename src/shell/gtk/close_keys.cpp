#include "shell/gtk/close_keys.h"

#include <initializer_list>

namespace vakr::shell {
namespace {

gboolean on_close_key(GtkAccelGroup*, GObject* acceleratable, guint, GdkModifierType, gpointer) {
    // The same delete event a window manager sends for the close button.
    gtk_window_close(GTK_WINDOW(acceleratable));
    return TRUE;
}

}  // namespace

void add_close_keys(GtkWindow* window) {
    GtkAccelGroup* keys = gtk_accel_group_new();
    for (guint key : {GDK_KEY_q, GDK_KEY_w}) {
        gtk_accel_group_connect(keys, key, GDK_CONTROL_MASK, GtkAccelFlags(0),
                                g_cclosure_new(G_CALLBACK(on_close_key), nullptr, nullptr));
    }
    gtk_window_add_accel_group(window, keys);  // the window keeps it
    g_object_unref(keys);
}

}  // namespace vakr::shell
