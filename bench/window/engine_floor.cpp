// vakr-engine-floor: the least a program of ours can do to show the window's page, as the floor
// that the window's first paint is measured against. It runs the window's engine (the same web
// context, view settings and bridge script) on the same embedded assets, in a window of the
// same size, and answers every call of the page at once with one fixed snapshot: no service
// state, no icon, no refresh.
//
//   vakr-engine-floor SNAPSHOT_JSON_FILE [PROBE_SCRIPT PROBE_LOG]
//
// Ends on SIGTERM or SIGINT.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "desktop/app_context.h"
#include "desktop/asset_table.h"
#include "desktop/embedded_assets.h"
#include "shell/gtk/engine.h"

namespace {

using namespace vakr;

std::string read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Floor {
    std::shared_ptr<const desktop::AppContext> context;
    std::string answer;  // the envelope of the fixed snapshot
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
    shell::serve_page_request(request, *static_cast<Floor*>(data)->context);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value),
                                            static_cast<Floor*>(data)->answer.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr,
                     "usage: vakr-engine-floor SNAPSHOT_JSON_FILE [PROBE_SCRIPT PROBE_LOG]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string snapshot = read_file(argv[1]);
    if (snapshot.empty()) {
        std::fprintf(stderr, "vakr-engine-floor: no snapshot in %s\n", argv[1]);
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "vakr-engine-floor: cannot open the display\n");
        return 1;
    }
    auto context =
        desktop::build_app_context(desktop::AssetTable(desktop::embedded_asset_entries()));
    if (!context) {
        std::fprintf(stderr, "vakr-engine-floor: %s\n", context.error().c_str());
        return 1;
    }
    auto* floor = new Floor{std::make_shared<const desktop::AppContext>(std::move(*context)),
                            shell::envelope_ok(snapshot)};
    const desktop::WindowConfig& config = floor->context->window;

    WebKitWebContext* web_context = shell::new_web_context(serve, floor);
    WebKitUserContentManager* content = shell::new_bridge_content(G_CALLBACK(on_message), floor);
    if (argc == 4)
        shell::add_page_probe(content, read_file(argv[2]), argv[3]);
    WebKitWebView* view = shell::new_page_view(web_context, content, config);
    g_object_unref(content);
    g_object_unref(web_context);
    // The web process starts with the load; the window is made while it does.
    webkit_web_view_load_uri(view, shell::page_uri(config).c_str());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);

    auto quit = +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit, nullptr);
    g_unix_signal_add(SIGINT, quit, nullptr);
    gtk_main();
    return 0;
}
