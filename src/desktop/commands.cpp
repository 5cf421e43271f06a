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

// The first problem with one argument, in the words of the shell's decoder.
std::string type_error(const base::JsonValue& value, std::string_view expected) {
    return "invalid type: " + std::string(base::json_type_name(value.type())) + ", expected " +
           std::string(expected);
}

struct ArgumentError {
    std::string key;
    std::string error;
};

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

Answer snapshot_command(const State& state) {
    auto guard = state->lock();
    service::run_due_refreshes(*guard);
    auto snapshot = service::build_snapshot(*guard);
    guard.unlock();
    return service::serialize_snapshot(snapshot);
}

Answer login_url_command(const State& state) {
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

Answer login_cancel_command(const State& state) {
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

Answer refresh_command(const State& state) {
    auto guard = state->lock();
    service::refresh_catalogue(*guard);
    service::refresh_free_fonts(*guard);
    auto snapshot = service::build_snapshot(*guard);
    guard.unlock();
    return service::serialize_snapshot(snapshot);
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

}  // namespace

bool is_command(std::string_view name) {
    return std::find(k_command_names.begin(), k_command_names.end(), name) != k_command_names.end();
}

void run_command(const State& state, CommandCall call) {
    const std::string& name = call.command;
    const base::JsonValue& args = call.args;
    auto reject_argument = [&](const ArgumentError& error) {
        call.reply->reject(invalid_arguments_message(name, error.key, error.error));
    };

    // Arguments first: a bad call locks nothing and changes nothing.
    std::string id;
    std::string email, password;
    backend::Config config;
    if (name == "activate" || name == "deactivate" || name == "activate_free" ||
        name == "deactivate_free") {
        auto value = string_argument(args, "id");
        if (!value)
            return reject_argument(value.error());
        id = std::move(*value);
    } else if (name == "login") {
        auto first = string_argument(args, "email");
        if (!first)
            return reject_argument(first.error());
        auto second = string_argument(args, "password");
        if (!second)
            return reject_argument(second.error());
        email = std::move(*first);
        password = std::move(*second);
    } else if (name == "configure") {
        auto value = config_argument(args);
        if (!value)
            return reject_argument(value.error());
        config = std::move(*value);
    }

    // Only then the managed state (always there once setup has run).
    if (!state)
        return call.reply->reject(state_not_managed_message());

    Answer answer = fail(command_not_found_message(name));
    if (name == "snapshot") {
        answer = snapshot_command(state);
    } else if (name == "login") {
        answer = locked(state, [&](service::ServiceState& s) {
            return service::password_login(s, email, password);
        });
    } else if (name == "login_browser") {
        answer = snapshot_answer(oauth::browser_sign_in(state));
    } else if (name == "login_url") {
        answer = login_url_command(state);
    } else if (name == "login_cancel") {
        answer = login_cancel_command(state);
    } else if (name == "logout") {
        answer = locked(state, [](service::ServiceState& s) { return service::sign_out(s); });
    } else if (name == "refresh") {
        answer = refresh_command(state);
    } else if (name == "activate") {
        answer =
            locked(state, [&](service::ServiceState& s) { return service::activate_font(s, id); });
    } else if (name == "deactivate") {
        answer = locked(state,
                        [&](service::ServiceState& s) { return service::deactivate_font(s, id); });
    } else if (name == "activate_free") {
        answer = snapshot_answer(service::activate_free(*state, id));
    } else if (name == "deactivate_free") {
        answer = locked(
            state, [&](service::ServiceState& s) { return service::deactivate_free_font(s, id); });
    } else if (name == "configure") {
        answer = locked(state,
                        [&](service::ServiceState& s) { return service::apply_config(s, config); });
    } else if (name == "cleanup") {
        answer =
            locked(state, [](service::ServiceState& s) { return service::clean_up_stores(s); });
    }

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
