#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"

namespace vakr::platform {

Status random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // getrandom may return fewer bytes than asked (large requests, signals).
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("無法取得亂數：" + os_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return ok();
}

}  // namespace vakr::platform
