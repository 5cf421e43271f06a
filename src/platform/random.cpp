/*
 * Draws 16 random bytes and shapes them into a version-4 UUID, passing on any read failure.
 */
#include "platform/random.h"

#include <array>

namespace vakr::platform {

Result<base::Uuid> random_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto status = random_bytes(bytes); !status)
        return std::unexpected(status.error());
    return base::uuid_v4_from_bytes(bytes);
}

}  // namespace vakr::platform
