/*
 * Hosts the page in one GTK window whose WebKit view loads the page from the program's own scheme
 * and talks to native code over a script message bridge. Call order is fixed: the constructor
 * starts the toolkit, build checks the display, context and index.html, and run installs signal
 * handlers, queues on_ready and enters gtk_main. on_ready makes the window and view, runs the
 * builder's setup, then answers activation requests. Bridge messages are parsed on the main thread
 * and dispatched, and each answer goes back to the page through a ScriptReply posted to the main
 * loop. Exit requests, whether from any thread or from SIGTERM, SIGINT or SIGHUP, all end in
 * exit_requested on the main loop, where the run hook may still prevent them.
 */
#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/json_read.h"
#include "base/json_write.h"
#include "desktop/app_context.h"
#include "platform/known_folder.h"
#include "shell/announcement.h"
#include "shell/bridge.h"
#include "shell/gtk/close_keys.h"
#include "shell/gtk/engine.h"
#include "shell/gtk/font_settings_watch.h"
#include "shell/gtk/page_recovery.h"
#include "shell/gtk/running_window.h"
#include "shell/gtk/screen_reader.h"
#include "shell/gtk/startup_failure.h"
#include "shell/gtk/test_page.h"

namespace vakr::shell {
namespace {

// Quotes and escapes text as a JSON string literal through base::write_json_string, so window
// labels and titles can go straight into JSON answers.
std::string json_text(std::string_view text) {
    std::string out;
    base::write_json_string(out, text);
    return out;
}

std::string json_bool(bool value) {
    return value ? "true" : "false";
}

// Answers one script message on the main thread, whichever thread settles it. A success answer
// goes through the page's answer memory there, in the order the page receives the answers.
class ScriptReply final : public desktop::Reply {
  public:
    // Takes its own references on the reply and the JS context so both outlive the message
    // handler's return. `memory` is borrowed and points at Impl::answers.
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, AnswerMemory* memory,
                std::optional<std::uint64_t> have)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          memory_(memory),
          have_(have) {}

    // After a resolve or reject, post has already handed both references to the idle callback and
    // nulled them, so an answered reply releases nothing here.
    ~ScriptReply() override {
        // Never answered (cannot happen through dispatch_call): let the page's promise settle.
        if (!answered_.exchange(true))
            post(envelope_err("the call was dropped"), false);
    }

    // Whichever of resolve, reject or the destructor reaches the atomic exchange first answers;
    // every later call does nothing. `json` is the bare success value and is wrapped later on the
    // main thread.
    void resolve(std::string json) override {
        if (answered_.exchange(true))
            return;
        post(std::move(json), true);
    }

    // An error is wrapped as {"err":...} at once because error answers bypass the answer memory.
    void reject(std::string message) override {
        if (answered_.exchange(true))
            return;
        post(envelope_err(message), false);
    }

  private:
    // Carries everything the idle callback needs, because the ScriptReply may be destroyed before
    // that callback runs; it owns one reference each on reply and context.
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::string text;  // the envelope, or the success answer when `success`
        bool success;
        AnswerMemory* memory;
        std::optional<std::uint64_t> have;
    };

    // Moves ownership of the reply and context into Pending and nulls the members, so exactly one
    // party ever unrefs them.
    void post(std::string text, bool success) {
        auto* pending = new Pending{reply_, context_, std::move(text), success, memory_, have_};
        reply_ = nullptr;
        context_ = nullptr;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Pending*>(data);
                // Success answers get their envelope here rather than in resolve, because
                // AnswerMemory is only touched on the main thread and resolve may run on another
                // one.
                const std::string text =
                    p->success ? p->memory->envelope(std::move(p->text), p->have) : p->text;
                // The whole answer goes back to the page as one JS string value created in the
                // message's own context.
                JSCValue* value = jsc_value_new_string(p->context, text.c_str());
                webkit_script_message_reply_return_value(p->reply, value);
                g_object_unref(value);
                webkit_script_message_reply_unref(p->reply);
                g_object_unref(p->context);
                delete p;
                return G_SOURCE_REMOVE;
            },
            pending, nullptr);
    }

    // reply_ and context_ are null once post has run.
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    AnswerMemory* memory_;
    std::optional<std::uint64_t> have_;
    // Atomic because resolve, reject and the destructor may run on different threads.
    std::atomic<bool> answered_{false};
};

}  // namespace

// Serves as the Application handed to setup and the hooks, and as the data pointer of every
// toolkit callback registered here.
struct GtkShell::Impl : desktop::Application {
    desktop::AppBuilder builder;
    std::shared_ptr<const desktop::AppContext> context;
    desktop::RunEventHook on_run_event;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Stays empty until exit_requested accepts an exit; run returns it, or 0 when it is empty.
    std::optional<int> exit_code;
    bool loop_running = false;
    // Once set, every later exit request is ignored.
    std::atomic<bool> loop_ended{false};
    AnswerMemory answers;  // main thread only
    // Created in create_window for the page address that was first loaded.
    std::unique_ptr<PageRecovery> recovery;
    LaunchToken launch_token;
    // Set by show_setup_failure; from then on an exit signal ends the process at once with code
    // 101.
    bool start_failed = false;
#ifdef VAKR_TEST_HOOKS
    std::string served_index_policy;
    bool probed = false;
#endif

    // From any thread: hand the exit request to the main loop.
    void exit(int code) override {
        // The heap pair belongs to the idle callback, which deletes it after use; high priority
        // puts the exit ahead of pending idle work.
        auto* data = new std::pair<Impl*, int>(this, code);
        const guint id = g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer raw) -> gboolean {
                auto* p = static_cast<std::pair<Impl*, int>*>(raw);
                p->first->exit_requested(p->second);
                delete p;
                return G_SOURCE_REMOVE;
            },
            data, nullptr);
        // When no idle source could be added, the process ends directly with the requested code.
        if (id == 0)
            desktop::end_process(code);
    }

    // An empty `code` means the request came from a signal. The run hook may set exit_prevented to
    // keep running. Otherwise the code, 0 when empty, is stored and gtk_main returns. Example:
    // SIGTERM passes nullopt and gives exit code 0.
    void exit_requested(std::optional<int> code) {
        if (loop_ended)
            return;
        desktop::RunEvent event{desktop::RunEvent::Kind::exit_requested, code};
        if (on_run_event)
            on_run_event(*this, event);
        if (event.exit_prevented)
            return;
        exit_code = code.value_or(0);
        loop_ended = true;
        gtk_main_quit();
    }

    // The shell has a single window, so its configured label is the only label in list answers and
    // dispatch.
    std::string window_label() const {
        return context->window.label;
    }

    // Answers native window queries as JSON text. Identity answers are tried first, then the
    // announce command, then the window.* and webview.* commands. Any other command fails with
    // facility_unavailable_message.
    Result<std::string> facility(std::string_view command, const base::JsonValue& args) {
        if (auto answer = identity_facility_answer(*context, command))
            return std::move(*answer);
        if (command == k_announce_command) {
            auto announcement = read_announcement(args);
            if (!announcement)
                return fail(std::move(announcement.error()));
            announce(window, *announcement);
            return std::string("null");
        }
        GtkWindow* w = GTK_WINDOW(window);
        // Before the window is realized there is no GdkWindow, so the state is empty and the
        // minimized, fullscreen and always-on-top flags all read false.
        GdkWindow* gdk = gtk_widget_get_window(window);
        const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
        if (command == "window.list")
            return "[" + json_text(window_label()) + "]";
        if (command == "window.title")
            return json_text(gtk_window_get_title(w));
        // Sizes and positions in physical pixels; the outer ones include the frame.
        const int scale = gtk_widget_get_scale_factor(window);
        // Logical sizes are multiplied by the scale factor. Example: an 800x600 window at scale 2
        // answers {"width":1600,"height":1200}.
        auto size = [scale](int width, int height) {
            return "{\"width\":" + std::to_string(width * scale) +
                   ",\"height\":" + std::to_string(height * scale) + "}";
        };
        auto position = [scale](int x, int y) {
            return "{\"x\":" + std::to_string(x * scale) + ",\"y\":" + std::to_string(y * scale) +
                   "}";
        };
        // Left zeroed when there is no GdkWindow, so the outer size and outer position then answer
        // zeros.
        GdkRectangle frame{};
        if (gdk != nullptr)
            gdk_window_get_frame_extents(gdk, &frame);
        if (command == "window.inner_size") {
            int width = 0, height = 0;
            gtk_window_get_size(w, &width, &height);
            return size(width, height);
        }
        if (command == "window.outer_size")
            return size(frame.width, frame.height);
        if (command == "window.inner_position") {
            int x = 0, y = 0;
            if (gdk != nullptr)
                gdk_window_get_origin(gdk, &x, &y);
            return position(x, y);
        }
        if (command == "window.outer_position")
            return position(frame.x, frame.y);
        if (command == "window.scale_factor")
            return std::to_string(scale);
        if (command == "window.is_focused")
            return json_bool(gtk_window_is_active(w));
        if (command == "window.is_visible")
            return json_bool(gtk_widget_is_visible(window));
        if (command == "window.is_maximized")
            return json_bool(gtk_window_is_maximized(w));
        if (command == "window.is_minimized") {
            return json_bool((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        }
        if (command == "window.is_fullscreen") {
            return json_bool((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
        }
        if (command == "window.is_resizable")
            return json_bool(gtk_window_get_resizable(w));
        if (command == "window.is_decorated")
            return json_bool(gtk_window_get_decorated(w));
        if (command == "window.is_closable")
            return json_bool(gtk_window_get_deletable(w));
        // Maximizable and minimizable come from the configuration, not from the toolkit.
        if (command == "window.is_maximizable")
            return json_bool(context->window.maximizable);
        if (command == "window.is_minimizable")
            return json_bool(context->window.minimizable);
        if (command == "window.is_enabled")
            return json_bool(gtk_widget_is_sensitive(window));
        if (command == "window.is_always_on_top")
            return json_bool((state & GDK_WINDOW_STATE_ABOVE) != 0);
        if (command == "window.toggle_maximize") {
            if (gtk_window_is_maximized(w)) {
                gtk_window_unmaximize(w);
            } else {
                gtk_window_maximize(w);
            }
            return std::string("null");
        }
        if (command == "webview.list")
            return "[" + json_text(window_label()) + "]";
        return fail(facility_unavailable_message(command));
    }

    // Passed to dispatch_call so dispatch knows whether the view currently shows an address of the
    // page's origin.
    bool is_local_page() const {
        return is_page_uri(webkit_web_view_get_uri(view));
    }

    // --- serving the page -------------------------------------------------------------
    static void serve(WebKitURISchemeRequest* request, gpointer data) {
        // In test builds the test page may claim the request first. The returned policy is
        // non-empty only for HTML answers, and it is kept for the probe's log.
        auto* self = static_cast<Impl*>(data);
#ifdef VAKR_TEST_HOOKS
        if (serve_test_page(request, *self->context))
            return;
#endif
        std::string policy = serve_page_request(request, *self->context);
#ifdef VAKR_TEST_HOOKS
        if (!policy.empty())
            self->served_index_policy = std::move(policy);
#endif
    }

    // --- the bridge -----------------------------------------------------------------
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
        // Every path returns TRUE, which tells the engine this handler answers through `reply`.
        auto* self = static_cast<Impl*>(data);
        if (!jsc_value_is_string(value)) {
            // Non-string messages are rejected through a temporary ScriptReply whose reject posts
            // the answer before it is destroyed.
            ScriptReply(reply, jsc_value_get_context(value), &self->answers, std::nullopt)
                .reject("a bridge message must be JSON text");
            return TRUE;
        }
        char* text = jsc_value_to_string(value);
        // Nesting is capped at 64 levels. A parse failure still gets a reply below, which rejects
        // with the parser's error text.
        auto message = base::parse_json(text, {.max_depth = 64});
        g_free(text);
        // Shared because dispatch may settle the call later, and possibly on another thread.
        // held_answer gives the `have` value the answer memory uses for the envelope.
        auto answer =
            std::make_shared<ScriptReply>(reply, jsc_value_get_context(value), &self->answers,
                                          message ? held_answer(*message) : std::nullopt);
        auto request =
            message
                ? read_bridge_request(*message)
                : Result<BridgeRequest>(fail("the bridge message is not JSON: " + message.error()));
        if (!request) {
            answer->reject(request.error());
            return TRUE;
        }
        // Window queries reach facility through this lambda, which captures the Impl.
        Dispatcher dispatcher{self, &self->builder, self->context,
                              [self](std::string_view command, const base::JsonValue& args) {
                                  return self->facility(command, args);
                              }};
        dispatch_call(dispatcher, self->window_label(), self->is_local_page(), std::move(*request),
                      answer);
        return TRUE;
    }

    // Only our own page is ever shown; other addresses are not followed.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        // Response decisions are left to the engine's default by returning FALSE. Navigation and
        // new-window decisions both carry a WebKitNavigationPolicyDecision, so the cast holds for
        // each.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        // Only a plain navigation to a page-origin address proceeds; new windows and every other
        // address are ignored, and TRUE marks the decision as made.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            is_page_uri(webkit_uri_request_get_uri(request))) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer) {
        // Every permission the page asks for is denied; TRUE stops the default handling.
        webkit_permission_request_deny(request);
        return TRUE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        // The close request goes to the builder's window hook as close_requested; returning TRUE
        // keeps GTK from destroying the window.
        auto* self = static_cast<Impl*>(data);
        desktop::Window window{self->window_label(), self};
        desktop::WindowEvent event{desktop::WindowEvent::Kind::close_requested};
        if (self->builder.on_window_event)
            self->builder.on_window_event(window, event);
        // Closing is the exit hand-shake's business; the window itself goes with the process.
        return TRUE;
    }

    // G_SOURCE_CONTINUE keeps the handler installed, so a later signal is handled again, for
    // example after the hook prevented an exit.
    static gboolean on_exit_signal(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The failed start's dialog is all there is: nothing to clean up.
        if (self->start_failed)
            desktop::end_process(101);
        self->exit_requested(std::nullopt);
        return G_SOURCE_CONTINUE;
    }

#ifdef VAKR_TEST_HOOKS
    // Test builds only: with VAKR_TEST_PAGE_SCRIPT and VAKR_TEST_PAGE_LOG set, that script runs
    // at document start and what it posts is logged (the window benchmark's paint probe).
    static void add_test_page_probe(WebKitUserContentManager* content) {
        // The whole file is read as the script; an unreadable file yields empty text.
        const char* script = std::getenv("VAKR_TEST_PAGE_SCRIPT");
        const char* log = std::getenv("VAKR_TEST_PAGE_LOG");
        if (script == nullptr || log == nullptr)
            return;
        std::ifstream file(script);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        add_page_probe(content, text, log);
    }

    // Test builds only: with VAKR_TEST_PROBE set, run a fixed probe in the loaded page and write
    // what it saw (bridge, round trip, refusals, policy) to that file.
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        // The probed flag limits the probe to the first finished load of the process.
        auto* self = static_cast<Impl*>(data);
        const char* target = std::getenv("VAKR_TEST_PROBE");
        if (event != WEBKIT_LOAD_FINISHED || target == nullptr || self->probed)
            return;
        self->probed = true;
        static const char* probe = R"js(
const out = {};
const shell = globalThis.__VAKR_SHELL__;
out.hasShell = typeof shell === "object" && Object.isFrozen(shell);
out.location = location.href;
out.secure = window.isSecureContext;
try {
  const s = await shell.invoke("snapshot", {});
  out.snapshotNative = s.native;
  out.deviceId = s.deviceId;
  if (s.freeFonts.length > 0) {
    const after = await shell.invoke("activate_free", { id: s.freeFonts[0].id });
    if (after.freeFonts.some((f) => f.id === s.freeFonts[0].id && f.active)) out.activated = s.freeFonts[0].id;
  }
} catch (e) { out.snapshotError = String(e); }
try { await shell.invoke("window.set_size", { width: 10, height: 10 }); out.setSize = "resolved"; } catch (e) { out.setSize = String(e); }
try { await shell.invoke("Snapshot", {}); out.wrongCase = "resolved"; } catch (e) { out.wrongCase = String(e); }
try { out.title = await shell.invoke("window.title", {}); } catch (e) { out.title = "error: " + e; }
try {
  out.innerSize = await shell.invoke("window.inner_size", {});
  out.flags = [];
  for (const q of ["is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_decorated", "is_maximized", "is_fullscreen", "is_always_on_top"])
    out.flags.push(q + "=" + (await shell.invoke("window." + q, {})));
} catch (e) { out.innerSize = "error: " + e; }
try { await shell.invoke("activate", { id: 7 }); out.badArgs = "resolved"; } catch (e) { out.badArgs = String(e); }
try { eval("1"); out.eval = "allowed"; } catch (e) { out.eval = "refused"; }
try { await fetch("https://127.0.0.1:9/"); out.fetch = "allowed"; } catch (e) { out.fetch = "refused"; }
{
  const seen = [];
  const note = (e) => seen.push(e.effectiveDirective || e.violatedDirective);
  document.addEventListener("securitypolicyviolation", note);
  globalThis.__inlineRan = false;
  const inline = document.createElement("script");
  inline.textContent = "globalThis.__inlineRan = true;";
  document.head.appendChild(inline);
  const frame = document.createElement("iframe");
  frame.src = "vakr://app/index.html";
  document.body.appendChild(frame);
  const object = document.createElement("object");
  object.data = "vakr://app/app-icon.png";
  document.body.appendChild(object);
  const styled = document.createElement("div");
  styled.setAttribute("style", "color: rgb(1, 2, 3)");
  document.body.appendChild(styled);
  out.inlineStyle = getComputedStyle(styled).color;
  out.dataImage = await new Promise((done) => {
    const image = new Image();
    image.onload = () => done("loaded");
    image.onerror = () => done("refused");
    image.src = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  });
  await new Promise((done) => setTimeout(done, 500));
  document.removeEventListener("securitypolicyviolation", note);
  out.inlineScript = globalThis.__inlineRan ? "ran" : "refused";
  out.violations = [...new Set(seen)].sort();
  frame.remove(); object.remove(); styled.remove();
}
out.stylesheets = document.styleSheets.length;
out.rendered = document.getElementById("root") ? document.getElementById("root").childElementCount : -1;
out.resources = performance.getEntriesByType("resource").map((e) => e.name);
out.scripts = document.scripts.length;
return JSON.stringify(out);
)js";
        // Heap-allocated because the async callback runs after this handler returns; the callback
        // takes ownership through unique_ptr.
        auto* path = new std::string(target);
        webkit_web_view_call_async_javascript_function(
            view, probe, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer raw) {
                std::unique_ptr<std::string> file(static_cast<std::string*>(raw));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                std::string text;
                if (value != nullptr) {
                    char* s = jsc_value_to_string(value);
                    text = s;
                    g_free(s);
                    g_object_unref(value);
                } else {
                    // A failed evaluation is logged as an {"err":...} envelope, so the log always
                    // has a first line.
                    text = envelope_err(error ? error->message : "probe failed");
                    if (error)
                        g_error_free(error);
                }
                // The callback receives only the path, so the Impl is found through the object
                // data set in create_window.
                auto* self = static_cast<Impl*>(g_object_get_data(source, "vakr-shell"));
                // Writes the result and then the served index policy to a .tmp file and renames
                // it, so a reader of `file` never sees a partial log.
                std::ofstream(*file + ".tmp") << text << "\n"
                                              << (self ? self->served_index_policy : "") << "\n";
                std::rename((*file + ".tmp").c_str(), file->c_str());
            },
            path);
    }
#endif

    // Order matters here. Leftovers are removed before the new context exists, and the load starts
    // before the window is built. new_page_view takes no ownership (engine.h), so this function
    // drops its own references on content and context, even when the view could not be made.
    Status create_window() {
        const desktop::WindowConfig& config = context->window;
        if (auto folder = platform::local_app_data_folder(desktop::k_identifier))
            remove_engine_leftovers(*folder);
        WebKitWebContext* web_context = new_web_context(serve, this);
        WebKitUserContentManager* content = new_bridge_content(G_CALLBACK(on_message), this);
#ifdef VAKR_TEST_HOOKS
        add_test_page_probe(content);
#endif
        view = new_page_view(web_context, content, config);
        g_object_unref(content);
        g_object_unref(web_context);
        if (view == nullptr)
            return fail("the web view could not be created");
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
#ifdef VAKR_TEST_HOOKS
        g_object_set_data(G_OBJECT(view), "vakr-shell", this);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
        log_shown_menus(view);
        // Test builds load the test page address when one is given, otherwise the configured page.
        const std::string first_page = test_page_uri().value_or(page_uri(config));
#else
        const std::string first_page = page_uri(config);
#endif
        // The web process starts with the load and gets ready while the window is made.
        webkit_web_view_load_uri(view, first_page.c_str());

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* w = GTK_WINDOW(window);
        gtk_window_set_title(w, config.title.c_str());
        gtk_window_set_default_size(w, config.width, config.height);
        GdkGeometry hints{};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        // Only the minimum size is enforced as a geometry hint.
        gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_resizable(w, config.resizable);
        gtk_window_set_decorated(w, config.decorations);
        gtk_window_set_deletable(w, config.closable);
        gtk_window_set_keep_above(w, config.always_on_top);
        gtk_window_set_keep_below(w, config.always_on_bottom);
        gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
        // One `focus` setting controls both whether the window accepts focus and whether it takes
        // focus when mapped.
        gtk_window_set_accept_focus(w, config.focus);
        gtk_window_set_focus_on_map(w, config.focus);
        if (config.center)
            gtk_window_set_position(w, GTK_WIN_POS_CENTER);
        if (config.maximized)
            gtk_window_maximize(w);
        if (config.fullscreen)
            gtk_window_fullscreen(w);
        set_icon(w);
        g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
        add_close_keys(w);
        // Made after the load has started, with the same first address, and before the view is
        // added to the window.
        recovery = std::make_unique<PageRecovery>(w, view, first_page);

        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        if (config.visible)
            gtk_widget_show_all(window);
        return ok();
    }

    // The embedded application icon; without one the window keeps the toolkit's default.
    void set_icon(GtkWindow* w) {
        // Decodes the embedded PNG and scales it to 256x256 whatever its own size. The loader is
        // closed on every path before it is unreffed, including after a failed write.
        if (!context->window_icon_png)
            return;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        const auto& png = *context->window_icon_png;
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                    nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader)) {
                GdkPixbuf* icon = gdk_pixbuf_scale_simple(full, 256, 256, GDK_INTERP_BILINEAR);
                if (icon != nullptr) {
                    gtk_window_set_icon(w, icon);
                    g_object_unref(icon);
                }
            }
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }

    // The failed start's window goes at once; a running instance, if there is one, comes to the
    // front, and the dialog says why this start ended.
    void show_setup_failure(std::string_view message) {
        // start_failed is set first, so an exit signal from now on ends the process directly
        // instead of going through the hook.
        start_failed = true;
        if (window != nullptr)
            gtk_widget_hide(window);
        activate_running_window(launch_token);
        show_startup_failure_dialog(message);
    }

    // report_setup_failure receives show_setup_failure as the way to show the error text; this
    // function does not return.
    [[noreturn]] void fail_setup(std::string_view error) {
        desktop::report_setup_failure(error,
                                      [this](std::string_view text) { show_setup_failure(text); });
    }

    // Runs once, as the first high-priority idle after gtk_main starts. The window exists before
    // setup runs, so setup can use it. Activation is answered only after both steps succeed.
    static gboolean on_ready(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (auto created = self->create_window(); !created)
            self->fail_setup(created.error());
        // Setup runs to its end before the loop handles anything else.
        if (self->builder.setup) {
            if (auto status = self->builder.setup(*self); !status)
                self->fail_setup(status.error());
        }
        // Serving from here on: a second start asks this window to come forward.
        answer_activation(GTK_WINDOW(self->window));
        return G_SOURCE_REMOVE;
    }
};

// The Impl is never deleted, because toolkit callbacks and signal handlers keep raw pointers to
// it.
GtkShell::GtkShell(int* argc, char*** argv) : impl_(new Impl) {
    // The desktop entry's name is the window's WM_CLASS (both parts, on X11) and its app id (on
    // Wayland), so desktops match the window to its entry; the entry's icon is the themed
    // fallback behind the window's own.
    const std::string identifier(desktop::k_identifier);
    // Before the toolkit takes the launcher's variables out of the environment.
    impl_->launch_token = launch_token_from_environment();
    // Sets the program name before gtk_init_check.
    g_set_prgname(identifier.c_str());
    g_set_application_name(std::string(desktop::k_product_name).c_str());
    // The toolkit needs a display; without one this fails in build().
    gtk_init_check(argc, argv);
    // After the toolkit's start, which sets the class from the program's name, capitalised.
    gdk_set_program_class(identifier.c_str());
    gtk_window_set_default_icon_name(identifier.c_str());
}

GtkShell::~GtkShell() = default;

Status GtkShell::build(desktop::AppBuilder builder,
                       std::shared_ptr<const desktop::AppContext> context) {
    // Checks run in this order: display, context, then an index.html in the assets. The builder
    // and context are stored only when all three pass.
    if (gdk_display_get_default() == nullptr)
        return fail("cannot open the display");
    if (!context)
        return fail("no application context");
    if (!context->assets || !context->assets->lookup("/index.html")) {
        return fail("the embedded front-end has no index.html");
    }
    impl_->builder = std::move(builder);
    impl_->context = std::move(context);
    return ok();
}

// Shows the dialog only; unlike show_setup_failure, it does not set start_failed or hide a window.
void GtkShell::show_startup_failure(std::string_view message) {
    show_startup_failure_dialog(message);
}

int GtkShell::run(desktop::RunEventHook on_run_event) {
    impl_->on_run_event = std::move(on_run_event);
    // The handlers receive the raw Impl pointer, which stays valid because the Impl is never
    // freed.
    g_unix_signal_add(SIGTERM, Impl::on_exit_signal, impl_);
    g_unix_signal_add(SIGINT, Impl::on_exit_signal, impl_);
    // The end of the session.
    g_unix_signal_add(SIGHUP, Impl::on_exit_signal, impl_);
    watch_font_settings();
    // on_ready is queued at high priority, so creating the window is the loop's first work once
    // gtk_main starts.
    g_idle_add_full(G_PRIORITY_HIGH, Impl::on_ready, impl_, nullptr);
    gtk_main();
    // Returns the accepted exit code, or 0 if the loop ended without one.
    return impl_->exit_code.value_or(0);
}

}  // namespace vakr::shell
