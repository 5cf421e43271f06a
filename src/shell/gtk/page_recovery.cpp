/*
 * Reloads the watched page whenever its web process ends, through an idle callback, until the
 * restart budget refuses; then it puts a message in the view's place in the window and announces
 * it to the screen reader. The constructor connects the termination handler with `this` as its
 * data, and the destructor removes it along with any pending reload. `reload_` holds the id of the
 * queued idle reload, or zero when none is queued.
 */
#include "shell/gtk/page_recovery.h"

#include "shell/gtk/screen_reader.h"

namespace vakr::shell {
namespace {

constexpr const char* k_lost_heading = "畫面未能顯示";
constexpr const char* k_lost_text =
    "顯示畫面的網頁元件一再意外結束，程式已停止重新載入。已啟用的字體不受影響；關閉視窗會停用所有"
    "字體並結束程式。";

// Builds the centred icon, bold heading and wrapped text that replace the view; only the heading
// goes through markup, and it is escaped first so its characters cannot be read as tags.
GtkWidget* new_lost_page_message() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(box, 48);
    gtk_widget_set_margin_end(box, 48);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error-symbolic", GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
    GtkWidget* heading = gtk_label_new(nullptr);
    gchar* markup =
        g_markup_printf_escaped("<span size='x-large' weight='bold'>%s</span>", k_lost_heading);
    gtk_label_set_markup(GTK_LABEL(heading), markup);
    g_free(markup);
    GtkWidget* text = gtk_label_new(k_lost_text);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 40);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    // Selectable, so that the keyboard and the screen reader can reach it.
    gtk_label_set_selectable(GTK_LABEL(text), TRUE);
    gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
    return box;
}

}  // namespace

// The handler gets `this` as raw user data, so the object must stay at one address until the
// destructor disconnects it; copying is deleted for that reason.
PageRecovery::PageRecovery(GtkWindow* window, WebKitWebView* view, std::string page)
    : window_(window), view_(WEBKIT_WEB_VIEW(g_object_ref(view))), page_(std::move(page)) {
    handler_ = g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

// The pending idle callback holds `this`, so it is removed before the object dies; a nonzero
// `reload_` always names a live source, because the callback zeroes it before returning
// G_SOURCE_REMOVE.
PageRecovery::~PageRecovery() {
    if (reload_ != 0)
        g_source_remove(reload_);
    g_signal_handler_disconnect(view_, handler_);
    g_object_unref(view_);
}

void PageRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    // The budget is consulted on every termination, before the pending-reload check, so a burst of
    // terminations can exhaust it even while one reload is still queued.
    if (!self->budget_.may_restart(RestartBudget::Clock::now())) {
        self->give_up();
        return;
    }
    // A second termination before the queued reload runs adds nothing: the one reload already
    // queued loads the page.
    if (self->reload_ != 0)
        return;
    // After the engine has finished with the old process.
    self->reload_ = g_idle_add(
        [](gpointer raw) -> gboolean {
            auto* me = static_cast<PageRecovery*>(raw);
            me->reload_ = 0;
            webkit_web_view_load_uri(me->view_, me->page_.c_str());
            return G_SOURCE_REMOVE;
        },
        self);
}

// Cancels any queued reload first, so the page is not loaded again into a view that is about to
// leave the window.
void PageRecovery::give_up() {
    if (reload_ != 0) {
        g_source_remove(reload_);
        reload_ = 0;
    }
    GtkWidget* view = GTK_WIDGET(view_);
    // Only while the view is still the window's child; a later call after the swap finds another
    // parent and leaves the message as it is.
    if (gtk_widget_get_parent(view) != GTK_WIDGET(window_))
        return;
    gtk_container_remove(GTK_CONTAINER(window_), view);
    GtkWidget* message = new_lost_page_message();
    gtk_container_add(GTK_CONTAINER(window_), message);
    gtk_widget_show_all(message);
    // Heading and text are joined into one assertive announcement, emitted after the message is in
    // the window so it has a toplevel.
    announce(message,
             {std::string(k_lost_heading) + "。" + k_lost_text, Announcement::Priority::assertive});
}

}  // namespace vakr::shell
