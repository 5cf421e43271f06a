#include "desktop/commands.h"

#include <algorithm>

#include "backend/config.h"
#include "base/json_write.h"
#include "desktop/runtime.h"
#include "oauth/browser_sign_in.h"
#include "service/font_operations.h"
#include "service/free_font_operations.h"
#include "service/refresh.h"
#include "service/sign_out.h"
#include "service/snapshot.h"

namespace vakr::desktop {
namespace {

// A command's success value as JSON text.
using Answer = Result<std::string>;

Answer snapshot_answer(const Result<service::Snapshot>& snapshot) {
    if (!snapshot)
        return fail(snapshot.error());
    return service::serialize_snapshot(*snapshot);
}

// Which arguments a command takes; the keys and their JSON types are fixed per kind.
enum class ArgumentKind {
    none,
    id,                  // "id": string
    email_and_password,  // "email": string, then "password": string
    config,              // "config": a Config (object or the two-string array)
};

// The decoded arguments; a command reads the members of its kind only.
struct Arguments {
    std::string id;
    std::string email;
    std::string password;
    backend::Config config;
};

struct ArgumentError {
    std::string key;
    std::string error;
};

// The first problem with one argument, in the words of the shell's decoder.
std::string type_error(const base::JsonValue& value, std::string_view expected) {
    return "invalid type: " + std::string(base::json_type_name(value.type())) + ", expected " +
           std::string(expected);
}

std::expected<std::string, ArgumentError> string_argument(const base::JsonValue& args,
                                                          std::string_view key) {
    const base::JsonValue* value = args.find(key);
    if (value == nullptr) {
        return std::unexpected(
            ArgumentError{std::string(key), "missing required key " + std::string(key)});
    }
    if (!value->is_string()) {
        return std::unexpected(ArgumentError{std::string(key), type_error(*value, "a string")});
    }
    return value->as_string();
}

std::expected<backend::Config, ArgumentError> config_argument(const base::JsonValue& args) {
    const base::JsonValue* value = args.find("config");
    if (value == nullptr) {
        return std::unexpected(ArgumentError{"config", "missing required key config"});
    }
    auto config = backend::read_config(*value);
    if (!config)
        return std::unexpected(ArgumentError{"config", config.error()});
    return *config;
}

// Decodes the arguments of `kind` in their fixed order; the first failure ends the decoding.
std::expected<Arguments, ArgumentError> decode_arguments(ArgumentKind kind,
                                                         const base::JsonValue& args) {
    Arguments out;
    switch (kind) {
        case ArgumentKind::none:
            break;
        case ArgumentKind::id: {
            auto id = string_argument(args, "id");
            if (!id)
                return std::unexpected(id.error());
            out.id = std::move(*id);
            break;
        }
        case ArgumentKind::email_and_password: {
            auto email = string_argument(args, "email");
            if (!email)
                return std::unexpected(email.error());
            auto password = string_argument(args, "password");
            if (!password)
                return std::unexpected(password.error());
            out.email = std::move(*email);
            out.password = std::move(*password);
            break;
        }
        case ArgumentKind::config: {
            auto config = config_argument(args);
            if (!config)
                return std::unexpected(config.error());
            out.config = std::move(*config);
            break;
        }
    }
    return out;
}

// Runs `operation` on the locked state; the answer is written after the lock is released.
template <class Operation>
Answer locked(const State& state, Operation operation) {
    Result<service::Snapshot> result = [&] {
        auto guard = state->lock();
        return operation(*guard);
    }();
    return snapshot_answer(result);
}

Answer snapshot_command(const State& state, const Arguments&) {
    auto guard = state->lock();
    service::run_due_refreshes(*guard);
    auto snapshot = service::build_snapshot(*guard);
    guard.unlock();
    return service::serialize_snapshot(snapshot);
}

Answer login_command(const State& state, const Arguments& args) {
    return locked(state, [&](service::ServiceState& s) {
        return service::password_login(s, args.email, args.password);
    });
}

// Locks in its own phases: not while it waits for the browser.
Answer login_browser_command(const State& state, const Arguments&) {
    return snapshot_answer(oauth::browser_sign_in(state));
}

Answer login_url_command(const State& state, const Arguments&) {
    std::optional<std::string> url;
    {
        auto guard = state->lock();
        if (guard->pending_sign_in)
            url = guard->pending_sign_in->url;
    }
    std::string out;
    if (url) {
        base::write_json_string(out, *url);
    } else {
        base::write_json_null(out);
    }
    return out;
}

Answer login_cancel_command(const State& state, const Arguments&) {
    auto guard = state->lock();
    if (auto pending = std::exchange(guard->pending_sign_in, std::nullopt)) {
        // The signal keeps the wake-up for an attempt that has not started waiting yet.
        if (pending->cancel)
            pending->cancel->notify();
    }
    auto snapshot = service::build_snapshot(*guard);
    guard.unlock();
    return service::serialize_snapshot(snapshot);
}

Answer logout_command(const State& state, const Arguments&) {
    return locked(state, [](service::ServiceState& s) { return service::sign_out(s); });
}

Answer refresh_command(const State& state, const Arguments&) {
    auto guard = state->lock();
    service::refresh_catalogue(*guard);
    service::refresh_free_fonts(*guard);
    auto snapshot = service::build_snapshot(*guard);
    guard.unlock();
    return service::serialize_snapshot(snapshot);
}

Answer activate_command(const State& state, const Arguments& args) {
    return locked(state,
                  [&](service::ServiceState& s) { return service::activate_font(s, args.id); });
}

Answer deactivate_command(const State& state, const Arguments& args) {
    return locked(state,
                  [&](service::ServiceState& s) { return service::deactivate_font(s, args.id); });
}

// Locks twice: not while it validates and downloads.
Answer activate_free_command(const State& state, const Arguments& args) {
    return snapshot_answer(service::activate_free(*state, args.id));
}

Answer deactivate_free_command(const State& state, const Arguments& args) {
    return locked(
        state, [&](service::ServiceState& s) { return service::deactivate_free_font(s, args.id); });
}

Answer configure_command(const State& state, const Arguments& args) {
    return locked(state,
                  [&](service::ServiceState& s) { return service::apply_config(s, args.config); });
}

Answer cleanup_command(const State& state, const Arguments&) {
    return locked(state, [](service::ServiceState& s) { return service::clean_up_stores(s); });
}

struct Command {
    std::string_view name;
    ArgumentKind arguments;
    Answer (*run)(const State& state, const Arguments& args);
};

// Every command, and nothing else: the dispatcher, the decoder and the name check read this.
constexpr std::array<Command, k_command_count> k_commands = {{
    {"snapshot", ArgumentKind::none, snapshot_command},
    {"login", ArgumentKind::email_and_password, login_command},
    {"login_browser", ArgumentKind::none, login_browser_command},
    {"login_url", ArgumentKind::none, login_url_command},
    {"login_cancel", ArgumentKind::none, login_cancel_command},
    {"logout", ArgumentKind::none, logout_command},
    {"refresh", ArgumentKind::none, refresh_command},
    {"activate", ArgumentKind::id, activate_command},
    {"deactivate", ArgumentKind::id, deactivate_command},
    {"activate_free", ArgumentKind::id, activate_free_command},
    {"deactivate_free", ArgumentKind::id, deactivate_free_command},
    {"configure", ArgumentKind::config, configure_command},
    {"cleanup", ArgumentKind::none, cleanup_command},
}};

constexpr std::array<std::string_view, k_command_count> k_command_names = [] {
    std::array<std::string_view, k_command_count> names;
    for (std::size_t i = 0; i < k_commands.size(); ++i)
        names[i] = k_commands[i].name;
    return names;
}();

// The row of `name`, compared exactly; null for a name that is not a command.
const Command* find_command(std::string_view name) {
    auto it = std::ranges::find(k_commands, name, &Command::name);
    return it == k_commands.end() ? nullptr : &*it;
}

}  // namespace

const std::array<std::string_view, k_command_count>& command_names() {
    return k_command_names;
}

bool is_command(std::string_view name) {
    return find_command(name) != nullptr;
}

void run_command(const State& state, CommandCall call) {
    const Command* command = find_command(call.command);
    if (command == nullptr)
        return call.reply->reject(command_not_found_message(call.command));

    // Arguments first: a bad call locks nothing and changes nothing.
    auto arguments = decode_arguments(command->arguments, call.args);
    if (!arguments) {
        return call.reply->reject(invalid_arguments_message(call.command, arguments.error().key,
                                                            arguments.error().error));
    }
    // Only then the managed state (always there once setup has run).
    if (!state)
        return call.reply->reject(state_not_managed_message());

    Answer answer = command->run(state, *arguments);
    if (answer) {
        call.reply->resolve(std::move(*answer));
    } else {
        call.reply->reject(std::move(answer.error()));
    }
}

bool invoke_handler(Application& app, CommandCall& call) {
    if (!is_command(call.command))
        return false;
    // The task decodes the arguments before it looks at the state.
    auto managed = app.state().try_get<State>();
    State state = managed ? *managed : State{};
    auto reply = call.reply;
    auto task = std::make_shared<CommandCall>(std::move(call));
    auto spawned = spawn_detached([state, task] { run_command(state, std::move(*task)); });
    if (!spawned)
        reply->reject(spawned.error());
    return true;
}

}  // namespace vakr::desktop
