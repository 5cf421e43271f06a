/*
 * Validates the page's window.announce arguments into an Announcement, turning every bad shape
 * into the shell's invalid-arguments message that names the offending key.
 */
#include "shell/announcement.h"

#include "base/utf8.h"
#include "desktop/app_shell.h"

namespace vakr::shell {
namespace {

std::unexpected<std::string> invalid(std::string_view key, std::string_view error) {
    return fail(desktop::invalid_arguments_message(k_announce_command, key, error));
}

}  // namespace

Result<Announcement> read_announcement(const base::JsonValue& args) {
    if (!args.is_object())
        return invalid("args", "expected an object");
    Announcement announcement;
    bool has_text = false;
    for (const auto& member : args.members()) {
        // count sees every member with this name, so a repeated "text" or "priority" is refused at
        // its first occurrence, before its value is checked.
        if (args.count(member.name) != 1)
            return invalid(member.name, "duplicate field");
        if (member.name == "text") {
            if (!member.value.is_string())
                return invalid("text", "expected a string");
            // Length is measured with utf8_char_count rather than in bytes: 500 multi-byte
            // characters pass even though their byte size exceeds 500, while an empty string
            // counts 0 and is refused.
            const std::size_t length = base::utf8_char_count(member.value.as_string());
            if (length == 0 || length > k_announcement_max_chars)
                return invalid("text", "expected 1 to 500 characters");
            announcement.text = member.value.as_string();
            has_text = true;
        } else if (member.name == "priority") {
            const base::JsonValue& value = member.value;
            if (value.is_string() && value.as_string() == "polite") {
                announcement.priority = Announcement::Priority::polite;
            } else if (value.is_string() && value.as_string() == "assertive") {
                announcement.priority = Announcement::Priority::assertive;
            } else {
                return invalid("priority", "expected \"polite\" or \"assertive\"");
            }
        } else {
            return invalid(member.name, "unknown field");
        }
    }
    // priority may be absent and keep its polite default, but text has no default.
    if (!has_text)
        return invalid("text", "missing field");
    return announcement;
}

}  // namespace vakr::shell
