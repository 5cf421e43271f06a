#pragma once
// How this layer holds an open file of the system.

#include <cstdint>

namespace vakr::platform {

// A descriptor (POSIX) or HANDLE (Windows) held as an integer; -1 means none on both.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

}  // namespace vakr::platform
