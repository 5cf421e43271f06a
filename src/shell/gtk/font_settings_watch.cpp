#include "shell/gtk/font_settings_watch.h"

#include <gtk/gtk.h>

#include "platform/font_registry.h"

namespace vakr::shell {
namespace {

// "notify" runs GTK's own handler first, so the toolkit has reloaded fontconfig by now.
void on_fontconfig_timestamp(GObject*, GParamSpec*, gpointer) {
    platform::note_font_settings_reloaded();
}

}  // namespace

void watch_font_settings() {
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_signal_connect(settings, "notify::gtk-fontconfig-timestamp",
                         G_CALLBACK(on_fontconfig_timestamp), nullptr);
    }
}

}  // namespace vakr::shell
