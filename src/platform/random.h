#pragma once
// Randomness from the operating system.

#include <cstdint>
#include <span>

#include "base/result.h"
#include "base/uuid.h"

namespace vakr::platform {

// Fills `out` completely from the system's random source.
Status random_bytes(std::span<std::uint8_t> out);

// A random version-4 UUID.
Result<base::Uuid> random_uuid_v4();

}  // namespace vakr::platform
