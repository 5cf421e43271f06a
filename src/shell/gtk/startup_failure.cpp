/*
 * Shows a start-up error in a small keep-above window and blocks in a main loop of its own until
 * the user dismisses it. The OK button, Return, Escape and the window's close box each quit that
 * loop; the window is destroyed only after the loop returns.
 */
#include "shell/gtk/startup_failure.h"

#include <gtk/gtk.h>

#include <string>

#include "desktop/app_context.h"

namespace vakr::shell {

void show_startup_failure_dialog(std::string_view message) {
    // Without a default display it returns at once and shows nothing.
    if (gdk_display_get_default() == nullptr)
        return;
    // A window of its own rather than a GtkDialog, which has no window to be the child of here
    // and would say so on standard error.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, std::string(desktop::k_product_name).c_str());
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_keep_above(w, TRUE);
    // A screen reader reads an alert out as it appears.
    atk_object_set_role(gtk_widget_get_accessible(window), ATK_ROLE_ALERT);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_container_set_border_width(GTK_CONTAINER(box), 18);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    // The label needs a NUL-terminated string, which a string_view does not promise.
    const std::string text(message);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    GtkWidget* button = gtk_button_new_with_label("確定");
    gtk_widget_set_halign(button, GTK_ALIGN_END);
    gtk_box_pack_start(GTK_BOX(box), row, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    // A loop of its own on the default context, so the function blocks here and GTK's events are
    // still dispatched while it waits.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = +[](GtkWidget*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); };
    g_signal_connect(button, "clicked", G_CALLBACK(quit), loop);
    // Returning TRUE keeps the close box from destroying the window while the loop still runs;
    // destruction happens once, after the loop returns.
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer loop) -> gboolean {
                         g_main_loop_quit(static_cast<GMainLoop*>(loop));
                         (void)widget;
                         return TRUE;
                     }),
                     loop);
    // Return (the default) and Escape close it too.
    gtk_widget_set_can_default(button, TRUE);
    gtk_window_set_default(w, button);
    // Only Escape is taken here; every other key returns FALSE and goes on to the default and
    // focused button.
    g_signal_connect(window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer loop) -> gboolean {
                         if (key->keyval != GDK_KEY_Escape)
                             return FALSE;
                         g_main_loop_quit(static_cast<GMainLoop*>(loop));
                         return TRUE;
                     }),
                     loop);
    gtk_widget_show_all(window);
    // Focus on the button, so Return and the space bar act on it from the start.
    gtk_widget_grab_focus(button);
    gtk_window_present(w);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    gtk_widget_destroy(window);
}

}  // namespace vakr::shell
