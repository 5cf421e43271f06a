/*
 * Runs the application without a window system: requests come in as JSON lines on standard input,
 * and answers go out as JSON lines on standard output. A reading thread splits the input into
 * lines, and the exit watcher and Application::exit post exit requests, all into one queue that
 * run() drains, so lines are handled in arrival order on run()'s thread. Each request gets a
 * LineReply that writes at most one answer carrying the request's id, and a shared LineWriter
 * keeps lines whole. An exit request passes through the run-event hook, which may prevent it.
 */
#include "shell/headless/headless_shell.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json_write.h"
#include "platform/thread.h"
#include "shell/bridge.h"
#include "shell/headless/console.h"

namespace vakr::shell {
namespace {

// Serialises whole lines onto standard output.
class LineWriter {
  public:
    // The whole line, newline included, is written in one call under the mutex, so replies from
    // different threads never interleave mid-line.
    void write_line(std::string line) {
        line += '\n';
        std::lock_guard lock(mutex_);
        // A failed write means the reader went away; nobody is left to answer.
        (void)write_standard_output(line);
    }

  private:
    std::mutex mutex_;
};

// `answered_.exchange` lets the first resolve or reject win and drops later ones. `id_` is already
// JSON text and is pasted verbatim: id 7 with json "true" gives {"id":7,"ok":true}.
class LineReply final : public desktop::Reply {
  public:
    LineReply(std::shared_ptr<LineWriter> out, std::string id)
        : out_(std::move(out)), id_(std::move(id)) {}

    void resolve(std::string json) override {
        if (answered_.exchange(true))
            return;
        out_->write_line("{\"id\":" + id_ + ",\"ok\":" + json + "}");
    }

    void reject(std::string message) override {
        if (answered_.exchange(true))
            return;
        std::string line = "{\"id\":" + id_ + ",\"err\":";
        // The message is escaped as a JSON string; `json` in resolve is inserted unchecked.
        base::write_json_string(line, message);
        out_->write_line(line + "}");
    }

  private:
    std::shared_ptr<LineWriter> out_;
    std::string id_;
    std::atomic<bool> answered_{false};
};

struct InputLine {
    std::string text;
};
// An empty code comes from the system or from the end of input and makes run() return 0;
// Application::exit supplies one.
struct ExitRequest {
    std::optional<int> code;
};
using Event = std::variant<InputLine, ExitRequest>;

}  // namespace

// Impl is both the shell's state and the Application given to setup, to hooks and to the
// dispatcher; the detached reader and the exit watcher hold their own shared_ptr, so Impl outlives
// them.
struct HeadlessShell::Impl : desktop::Application {
    std::shared_ptr<LineWriter> out = std::make_shared<LineWriter>();
    desktop::AppBuilder builder;
    std::shared_ptr<const desktop::AppContext> context;

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Event> events;

    void post(Event event) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
        // Notified after the lock is released, so the woken thread does not block again at once.
        cv.notify_one();
    }

    Event next() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !events.empty(); });
        Event event = std::move(events.front());
        events.pop_front();
        return event;
    }

    // An exit from the application joins the queue, so it is handled after any lines already
    // queued before it.
    void exit(int code) override { post(ExitRequest{code}); }

    void handle_line(const std::string& text, desktop::Window& window) {
        // Lines of only spaces, tabs or CR get no answer at all; the CR also lets CRLF input pass.
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            return;
        auto message = base::parse_json(text, {.max_depth = 64});
        // Only scalar ids are echoed; a missing id, an object or array id, or input that fails to
        // parse is answered with "id":null.
        std::string id = "null";
        if (message && message->is_object()) {
            if (const base::JsonValue* value = message->find("id")) {
                if (value->is_string() || value->is_unsigned() || value->is_negative() ||
                    value->is_number() || value->is_null()) {
                    id = write_json_value(*value).value_or("null");
                }
            }
        }
        auto reply = std::make_shared<LineReply>(out, id);
        if (!message) {
            reply->reject("the request is not JSON: " + message.error());
            return;
        }
        if (message->is_object()) {
            // Any "event" member makes the line a window event whatever else it holds, and only
            // "close" is known. The application's handler may set close_prevented, and the answer
            // reports it, for example {"closePrevented":false}.
            if (const base::JsonValue* event = message->find("event")) {
                if (!event->is_string() || event->as_string() != "close") {
                    reply->reject("unknown event");
                    return;
                }
                desktop::WindowEvent close{desktop::WindowEvent::Kind::close_requested};
                if (builder.on_window_event)
                    builder.on_window_event(window, close);
                reply->resolve(std::string("{\"closePrevented\":") +
                               (close.close_prevented ? "true" : "false") + "}");
                return;
            }
        }
        auto request = read_bridge_request(*message);
        if (!request) {
            reply->reject(request.error());
            return;
        }
        // The only facility answers come from the identity table; any other facility command fails
        // as unavailable.
        Dispatcher dispatcher{
            this, &builder, context, [this](std::string_view command, const base::JsonValue&) {
                if (auto answer = identity_facility_answer(*context, command)) {
                    return std::move(*answer);
                }
                return Result<std::string>(fail(facility_unavailable_message(command)));
            }};
        // The bridge's page is always the local page of window `main`.
        dispatch_call(dispatcher, window.label, true, std::move(*request), reply);
    }
};

HeadlessShell::HeadlessShell() : impl_(std::make_shared<Impl>()) {}

HeadlessShell::~HeadlessShell() = default;

// run() reads `context` without checking it, so build must have succeeded first.
Status HeadlessShell::build(desktop::AppBuilder builder,
                            std::shared_ptr<const desktop::AppContext> context) {
    if (!context)
        return fail("no application context");
    if (context->window.label.empty())
        return fail("the configuration describes no window");
    impl_->builder = std::move(builder);
    impl_->context = std::move(context);
    return ok();
}

// Order: setup, then the exit watcher, then the reading thread, then the loop, so no request is
// looked at before setup finishes.
int HeadlessShell::run(desktop::RunEventHook on_run_event) {
    auto impl = impl_;
    desktop::Window window{impl->context->window.label, impl.get()};

    // The loop is ready: the window exists (there is nothing to draw), then the setup runs
    // before any request is looked at.
    if (impl->builder.setup) {
        if (auto status = impl->builder.setup(*impl); !status) {
            // A failed setup is reported, but the loop still runs and answers requests.
            desktop::report_setup_failure(status.error());
        }
    }

    // A request that came during the setup was held (prepare_exit_requests) and is posted now.
    watch_exit_requests([impl] { impl->post(ExitRequest{std::nullopt}); });

    const Status reading = platform::start_detached_thread([impl] {
        std::string pending;
        // Reads come in chunks of 64 KiB; `pending` keeps the tail of a line that spans reads.
        // With "a\nbc", "a" is posted and "bc" waits for the next read.
        std::vector<char> buffer(65536);
        for (;;) {
            const std::size_t n = read_standard_input(buffer.data(), buffer.size());
            if (n == 0)
                break;
            pending.append(buffer.data(), n);
            std::size_t start = 0;
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n', start)) {
                impl->post(InputLine{pending.substr(start, end - start)});
                start = end + 1;
            }
            pending.erase(0, start);
        }
        // A last line with no newline is still posted before the end of input.
        if (!pending.empty())
            impl->post(InputLine{pending});
        // The end of input is the end of the session.
        impl->post(ExitRequest{std::nullopt});
    });
    if (!reading)
        impl->post(ExitRequest{std::nullopt});  // nothing can be read: as at the end of input

    for (;;) {
        Event event = impl->next();
        if (auto* line = std::get_if<InputLine>(&event)) {
            impl->handle_line(line->text, window);
            continue;
        }
        const auto& request = std::get<ExitRequest>(event);
        // If the hook sets exit_prevented, the loop goes on with later events; otherwise run
        // returns the code, or 0 when there is none.
        desktop::RunEvent run_event{desktop::RunEvent::Kind::exit_requested, request.code};
        if (on_run_event)
            on_run_event(*impl, run_event);
        if (!run_event.exit_prevented)
            return request.code.value_or(0);
    }
}

}  // namespace vakr::shell
