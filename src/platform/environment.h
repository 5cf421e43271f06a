#pragma once
// The process environment, in UTF-8 whatever the system's own encoding.

#include <optional>
#include <string>

namespace vakr::platform {

// The value of `name`, or nothing when it is not set. A value that is not valid Unicode comes
// back as text that is not valid UTF-8, so that a caller's UTF-8 check refuses it.
std::optional<std::string> environment_variable(const char* name);

}  // namespace vakr::platform
