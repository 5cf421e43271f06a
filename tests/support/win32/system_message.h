#pragma once
// The system's own message for an error code, read here apart from the platform layer so that
// tests can hold that layer's texts against it (Windows tests only).

#include <string>

namespace vakr::testing {

// FormatMessageW's text as UTF-8, white space at its end removed; empty for an unknown code.
std::string system_message(unsigned long code);

// "<system message> (os error N)".
std::string os_error_text_of(unsigned long code);

}  // namespace vakr::testing
