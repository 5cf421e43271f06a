/*
 * Walks from the widget to its toplevel's ATK object and emits "announcement" on it after checking
 * by name that the signal exists; a null widget, toplevel or accessible object ends the call
 * silently.
 */
#include "shell/gtk/screen_reader.h"

namespace vakr::shell {

void announce(GtkWidget* widget, const Announcement& announcement) {
    GtkWidget* toplevel = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    AtkObject* accessible = toplevel != nullptr ? gtk_widget_get_accessible(toplevel) : nullptr;
    // ATK before 2.46 has no announcement.
    if (accessible == nullptr || g_signal_lookup("announcement", G_OBJECT_TYPE(accessible)) == 0)
        return;
    g_signal_emit_by_name(accessible, "announcement", announcement.text.c_str());
}

}  // namespace vakr::shell
