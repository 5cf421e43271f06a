/*
 * Turns bridge messages into BridgeRequests and decides, by window grant and content origin,
 * whether a command goes to the program, to a shell facility or nowhere, then answers it through
 * the shared Reply. Args are deep-copied by writing them to compact JSON with write_value and
 * parsing the text back. AnswerMemory wraps success answers so that a repeat of the last identical
 * answer travels as a number the page already keeps.
 */
#include "shell/bridge.h"

#include "base/json_write.h"

namespace vakr::shell {
namespace {

// Depth counts only arrays and objects: with depth_left 1, [1] is written but [[1]] fails at the
// inner array, whose depth_left is 0; scalars succeed at any depth.
Status write_value(std::string& out, const base::JsonValue& value, std::size_t depth_left) {
    using base::JsonType;
    switch (value.type()) {
        case JsonType::null:
            base::write_json_null(out);
            return ok();
        case JsonType::boolean:
            base::write_json_bool(out, value.as_bool());
            return ok();
        case JsonType::unsigned_integer:
            base::write_json_unsigned(out, value.as_unsigned());
            return ok();
        case JsonType::negative_integer:
            // A zero stored as a negative integer is written as -0, so the value keeps its sign
            // through the copy.
            out +=
                value.as_negative() == 0 ? std::string("-0") : std::to_string(value.as_negative());
            return ok();
        case JsonType::number:
            // The number's original text is reused, so no precision is lost by reformatting.
            out += value.raw_number();
            return ok();
        case JsonType::string:
            base::write_json_string(out, value.as_string());
            return ok();
        case JsonType::array: {
            if (depth_left == 0)
                return fail("nesting too deep");
            out += '[';
            bool first = true;
            for (const auto& item : value.items()) {
                if (!first)
                    out += ',';
                first = false;
                if (auto status = write_value(out, item, depth_left - 1); !status)
                    return status;
            }
            out += ']';
            return ok();
        }
        case JsonType::object: {
            if (depth_left == 0)
                return fail("nesting too deep");
            out += '{';
            bool first = true;
            for (const auto& member : value.members()) {
                if (!first)
                    out += ',';
                first = false;
                base::write_json_string(out, member.name);
                out += ':';
                if (auto status = write_value(out, member.value, depth_left - 1); !status) {
                    return status;
                }
            }
            out += '}';
            return ok();
        }
    }
    return fail("unknown JSON type");
}

base::JsonValue copy_value(const base::JsonValue& value) {
    // The tree is move-only; a round trip through text is the simplest faithful copy.
    auto text = write_json_value(value);
    // If writing or reparsing fails, the copy is a default-constructed value rather than an error.
    if (!text)
        return {};
    auto parsed = base::parse_json(*text);
    return parsed ? std::move(*parsed) : base::JsonValue{};
}

std::string json_string(std::string_view text) {
    std::string out;
    base::write_json_string(out, text);
    return out;
}

}  // namespace

Result<std::string> write_json_value(const base::JsonValue& value, std::size_t max_depth) {
    std::string out;
    if (auto status = write_value(out, value, max_depth); !status)
        return fail(status.error());
    return out;
}

std::string AnswerMemory::envelope(std::string json, std::optional<std::uint64_t> have) {
    // Only answers after the first can be referred to. A matching have with identical text yields
    // {"same":n} and leaves number_ and last_ untouched: for example, answer A is sent as keep 1,
    // A again to have 1 becomes {"same":1}, and then B is sent as keep 2.
    if (have && number_ != 0 && *have == number_ && json == last_)
        return "{\"same\":" + std::to_string(number_) + "}";
    ++number_;
    std::string out;
    out.reserve(json.size() + 32);
    out.append("{\"ok\":").append(json).append(",\"keep\":").append(std::to_string(number_));
    out.push_back('}');
    // json is moved only after its bytes were appended, so out already holds its own copy.
    last_ = std::move(json);
    return out;
}

std::optional<std::uint64_t> held_answer(const base::JsonValue& message) {
    const base::JsonValue* have = message.is_object() ? message.find("have") : nullptr;
    // A have of 0 means nothing is held, which matches number_'s value before the first answer.
    if (have == nullptr || !have->is_unsigned() || have->as_unsigned() == 0)
        return std::nullopt;
    return have->as_unsigned();
}

Result<BridgeRequest> read_bridge_request(const base::JsonValue& message) {
    if (!message.is_object())
        return fail("a bridge message must be a JSON object");
    const base::JsonValue* cmd = message.find("cmd");
    if (cmd == nullptr || !cmd->is_string())
        return fail("a bridge message needs \"cmd\" as a string");
    const base::JsonValue* args = message.find("args");
    // Absent and null args both fall through to an empty object; any other non-object, such as an
    // array, is refused.
    if (args != nullptr && !args->is_null() && !args->is_object()) {
        return fail("\"args\" of a bridge message must be an object");
    }
    BridgeRequest request;
    request.command = cmd->as_string();
    request.args =
        (args != nullptr && args->is_object()) ? copy_value(*args) : base::JsonValue::make_object();
    return request;
}

Result<BridgeRequest> parse_bridge_request(std::string_view json_text) {
    auto message = base::parse_json(json_text, {.max_depth = 64});
    if (!message)
        return fail("the bridge message is not JSON: " + message.error());
    return read_bridge_request(*message);
}

Route route_command(const desktop::PermissionGrant& grant, std::string_view window_label,
                    bool local_content, std::string_view command) {
    if (!local_content)
        return Route::refused;
    // A name without a dot, such as login_url, is a program command and needs only the window
    // label to match the grant's glob; a dotted name such as app.name must be allowed by the grant
    // itself.
    if (command.find('.') == std::string_view::npos) {
        return desktop::glob_match(grant.window_pattern, window_label) ? Route::program
                                                                       : Route::refused;
    }
    return grant.allows(window_label, command) ? Route::facility : Route::refused;
}

std::optional<Result<std::string>> identity_facility_answer(const desktop::AppContext& context,
                                                            std::string_view command) {
    // Strings go through json_string so the answer is valid JSON text; the last two answers are
    // the literals null and false.
    if (command == "app.name")
        return json_string(context.product_name);
    if (command == "app.version")
        return json_string(context.version);
    if (command == "app.identifier")
        return json_string(context.identifier);
    if (command == "app.shell_version")
        return json_string(k_shell_version);
    if (command == "app.bundle_type")
        return std::string("null");
    if (command == "app.supports_multiple_windows")
        return std::string("false");
    return std::nullopt;
}

std::string facility_unavailable_message(std::string_view command) {
    return "Command " + std::string(command) + " is not available in this shell";
}

void dispatch_call(const Dispatcher& dispatcher, std::string_view window_label, bool local_content,
                   BridgeRequest request, std::shared_ptr<desktop::Reply> reply) {
    switch (
        route_command(dispatcher.context->grant, window_label, local_content, request.command)) {
        case Route::refused:
            reply->reject(desktop::not_allowed_message(request.command));
            return;
        case Route::facility: {
            auto answer =
                dispatcher.facility
                    ? dispatcher.facility(request.command, request.args)
                    : Result<std::string>(fail(facility_unavailable_message(request.command)));
            if (answer) {
                reply->resolve(std::move(*answer));
            } else {
                reply->reject(std::move(answer.error()));
            }
            return;
        }
        case Route::program: {
            desktop::CommandCall call{request.command, std::move(request.args), reply};
            // The call holds the shared reply, so the program's handler may answer later; when no
            // handler exists or it returns false, the reply is rejected here instead.
            if (!dispatcher.builder->invoke_handler ||
                !dispatcher.builder->invoke_handler(*dispatcher.app, call)) {
                reply->reject(desktop::command_not_found_message(request.command));
            }
            return;
        }
    }
}

}  // namespace vakr::shell
