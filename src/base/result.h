#pragma once
// Every fallible operation returns its value or a user message.

#include <expected>
#include <string>
#include <utility>

namespace vakr {

template <class T>
using Result = std::expected<T, std::string>;

// An operation that yields nothing but may fail with a message.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

inline Status ok() { return {}; }

}  // namespace vakr
