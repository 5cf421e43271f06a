#pragma once
// The parts of the page-to-native bridge that every shell shares: reading a call, the
// permission check, and routing to the program's dispatcher or to a facility of the shell.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_read.h"
#include "base/result.h"
#include "desktop/app_context.h"
#include "desktop/app_shell.h"

namespace vakr::shell {

struct BridgeRequest {
    std::string command;
    base::JsonValue args;  // always an object; an absent or null "args" is an empty one
};

// Reads {"cmd": string, "args": object} (the bridge's message); other members are ignored.
Result<BridgeRequest> read_bridge_request(const base::JsonValue& message);
Result<BridgeRequest> parse_bridge_request(std::string_view json_text);

enum class Route { program, facility, refused };

// The permission check: content that is not the page served from the table gets nothing; a
// name without a facility prefix goes to the program's dispatcher; a facility command needs the
// grant for the window.
Route route_command(const desktop::PermissionGrant& grant, std::string_view window_label,
                    bool local_content, std::string_view command);

// A facility command the shell answers itself, with the call's args; its answer is JSON text.
using FacilityHandler =
    std::function<Result<std::string>(std::string_view command, const base::JsonValue& args)>;

// The read-only facility commands that need nothing of the window: the application's identity
// and the shell's version. None when the command is not one of them.
std::optional<Result<std::string>> identity_facility_answer(const desktop::AppContext& context,
                                                            std::string_view command);

// Refusal of a granted facility command this shell does not provide.
std::string facility_unavailable_message(std::string_view command);

struct Dispatcher {
    desktop::Application* app = nullptr;
    const desktop::AppBuilder* builder = nullptr;
    std::shared_ptr<const desktop::AppContext> context;
    FacilityHandler facility;
};

// Routes one call and makes sure that it is answered exactly once (by the program's task, the
// facility handler or a refusal). Runs on the shell's main thread.
void dispatch_call(const Dispatcher& dispatcher, std::string_view window_label, bool local_content,
                   BridgeRequest request, std::shared_ptr<desktop::Reply> reply);

// What the window's page already holds of its answers, so that an answer equal to the last one
// it was sent need not travel again. A success answer is sent whole, with a number that the page
// keeps it under ("keep"); a later one that is byte for byte the same text, to a call that says
// it still holds that number ("have"), is sent as that number alone ("same"), and the page
// answers the call with what it holds. At the largest lists an answer is over a megabyte, and
// handing it to the page costs the engine far more than building it. Used on one thread.
class AnswerMemory {
  public:
    // The envelope for a success answer `json` to a call that holds `have`.
    std::string envelope(std::string json, std::optional<std::uint64_t> have);

  private:
    std::string last_;
    std::uint64_t number_ = 0;  // of last_; 0 before the first
};

// The number a call says its page holds: the message's "have", a positive integer; none when
// absent or of another type.
std::optional<std::uint64_t> held_answer(const base::JsonValue& message);

// Writes a JSON value back as compact text (ids of the headless bridge, facility answers).
// Fails for nesting deeper than `max_depth`.
Result<std::string> write_json_value(const base::JsonValue& value, std::size_t max_depth = 64);

inline constexpr std::string_view k_shell_version = "1.0.0";

}  // namespace vakr::shell
