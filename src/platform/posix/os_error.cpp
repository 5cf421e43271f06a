/*
 * Turns an errno value into an OsError whose text is the system's message, trimmed of trailing
 * whitespace and tagged with the number, and whose flag marks a missing path (ENOENT or ENOTDIR).
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace vakr::platform {
namespace {

// strerror_r comes in two shapes (XSI returns int, GNU returns the text); accept either.
[[maybe_unused]] const char* message_of(int rc, const char* buffer) {
    // The XSI form signals failure by a nonzero result; the caller then uses its generic text.
    return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* message_of(const char* text, const char*) {
    return text;
}

}  // namespace

std::string os_error_text(int code) {
    char buffer[256] = {};
    const char* message = message_of(strerror_r(code, buffer, sizeof buffer), buffer);
    std::string text = message != nullptr ? message : "Unknown error";
    // Trimming gives a text such as "<message> (os error 2)", with nothing between message and
    // tag.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                             text.back() == '\t')) {
        text.pop_back();
    }
    return text + " (os error " + std::to_string(code) + ")";
}

OsError os_error(int code) {
    return OsError{code, code == ENOENT || code == ENOTDIR, os_error_text(code)};
}

OsError last_os_error() {
    return os_error(errno);
}

}  // namespace vakr::platform
