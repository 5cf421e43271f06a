#pragma once
// The page asks the window to have the screen reader say something: a command's outcome in the
// page's own words, or an alert as it appears. Screen readers present few of a web page's live
// region changes, so the window says it through its own accessible object.

#include <string>
#include <string_view>

#include "base/json_read.h"
#include "base/result.h"

namespace vakr::shell {

inline constexpr std::string_view k_announce_command = "window.announce";
inline constexpr std::size_t k_announcement_max_chars = 500;

struct Announcement {
    enum class Priority { polite, assertive };
    std::string text;
    Priority priority = Priority::polite;
};

// Reads the call's args: an object with exactly "text", a string of 1 to 500 characters, and
// optionally "priority", "polite" or "assertive" (polite when absent).
Result<Announcement> read_announcement(const base::JsonValue& args);

}  // namespace vakr::shell
