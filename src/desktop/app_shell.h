#pragma once
// What the program needs of the webview shell that hosts it, and what it hands to it. The shell
// (src/shell: the GTK window or the headless JSON-lines bridge) implements Shell and Application;
// the program registers its hooks and never sees the window toolkit.

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "base/json_read.h"
#include "base/result.h"
#include "desktop/app_context.h"

namespace vakr::desktop {

// Keeps one value per type for the application's lifetime.
class StateManager {
  public:
    // False when a value of that type is already managed (it is left as it is).
    template <class T>
    bool manage(T value) {
        std::lock_guard lock(mutex_);
        return values_.try_emplace(typeid(T), std::make_shared<T>(std::move(value))).second;
    }

    // The managed value of type T, or none.
    template <class T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(typeid(T));
        if (it == values_.end())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::any> values_;
};

// The running application as the program sees it.
class Application {
  public:
    virtual ~Application() = default;

    // Asks the event loop to end with `code`; callable from any thread. When the request cannot
    // be delivered the process ends at once with that code.
    virtual void exit(int code) = 0;

    StateManager& state() { return state_; }

  private:
    StateManager state_;
};

// How a command call is answered. Exactly one of the two is called, from any thread.
class Reply {
  public:
    virtual ~Reply() = default;
    // `json` is the JSON text of the answer.
    virtual void resolve(std::string json) = 0;
    // `message` travels to the page as a JSON string.
    virtual void reject(std::string message) = 0;
};

// One call of a program command from the page.
struct CommandCall {
    std::string command;
    base::JsonValue args;  // an object; keys the command does not declare are ignored
    std::shared_ptr<Reply> reply;
};

struct WindowEvent {
    enum class Kind { close_requested, other };
    Kind kind = Kind::other;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

struct Window {
    std::string label;
    Application* app = nullptr;
};

struct RunEvent {
    enum class Kind { ready, exit_requested, exit, other };
    Kind kind = Kind::other;
    std::optional<int> exit_code;  // of an exit request
    bool exit_prevented = false;
    void prevent_exit() { exit_prevented = true; }
};

using SetupHook = std::function<Status(Application&)>;
// Returns whether the call was handled; an unhandled call is refused by the shell.
using InvokeHandler = std::function<bool(Application&, CommandCall&)>;
using WindowEventHook = std::function<void(Window&, WindowEvent&)>;
using RunEventHook = std::function<void(Application&, RunEvent&)>;

struct AppBuilder {
    SetupHook setup;
    InvokeHandler invoke_handler;
    WindowEventHook on_window_event;
};

// The webview shell. build() is called once, then run() once on the main thread.
class Shell {
  public:
    virtual ~Shell() = default;

    // Prepares the application from the hooks and the context; an error carries a printable
    // description of the cause.
    virtual Status build(AppBuilder builder, std::shared_ptr<const AppContext> context) = 0;

    // Runs the event loop. When the loop is ready the shell creates window `main`, then calls
    // the setup hook; a failure of either is reported through report_setup_failure(). Returns
    // the exit code once an exit request has passed the run-event hook.
    virtual int run(RunEventHook on_run_event) = 0;

    // Shows a start-up failure where the user sees it and returns once it has been seen; its
    // line on standard error is written already. A shell without a display shows nothing.
    virtual void show_startup_failure(std::string_view message) { (void)message; }
};

// The shell's own refusal texts.
std::string command_not_found_message(std::string_view command);
std::string invalid_arguments_message(std::string_view command, std::string_view key,
                                      std::string_view error);
std::string state_not_managed_message();
std::string not_allowed_message(std::string_view command);

// Writes the start-up failure of a failed setup (or window creation) to standard error, has
// `show` (when given) show `error` to the user, and ends the process with status 101.
[[noreturn]] void report_setup_failure(std::string_view error,
                                       const std::function<void(std::string_view)>& show = nullptr);

// Ends the process with `code` without running static destructors, which detached tasks may
// still be using.
[[noreturn]] void end_process(int code);

}  // namespace vakr::desktop
