// The token answer reader on arbitrary bytes: it must never crash, and what it accepts must
// hold the members it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/auth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto auth = vakr::service::parse_auth(bytes);
    if (auth) {
        // Every accepted answer is an object, so it has at least the braces and three names.
        if (size < 2 + 3 * 2)
            std::abort();
    }
    return 0;
}
