/*
 * Fills the span with bytes from the system-preferred generator, at most 2^30 bytes per call,
 * because BCryptGenRandom takes a ULONG length.
 */
#include "platform/random.h"

#include <windows.h>
// after windows.h
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

#include "platform/os_error.h"

namespace vakr::platform {

Status random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
        const NTSTATUS status =
            BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // A negative NTSTATUS is a failure, and the message uses the text of the matching Win32
        // code.
        if (status < 0) {
            return fail("無法取得亂數：" +
                        os_error_text(static_cast<int>(RtlNtStatusToDosError(status))));
        }
        done += chunk;
    }
    return ok();
}

}  // namespace vakr::platform
