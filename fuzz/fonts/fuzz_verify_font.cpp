// Font verification on arbitrary bytes: once against a wrong digest (it must stop there) and
// once against the data's own digest, so that the form and table checks are reached.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/sha256.h"
#include "base/utf8.h"
#include "fonts/verify_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (vakr::fonts::verify_font(bytes, "0"))
        std::abort();
    auto result = vakr::fonts::verify_font(bytes, vakr::base::sha256_hex(bytes));
    if (result && *result) {
        const std::string& family = **result;
        if (family.empty() || !vakr::base::is_valid_utf8(family))
            std::abort();
    }
    if (result &&
        !(bytes.starts_with("OTTO") || bytes.starts_with(std::string_view("\0\1\0\0", 4)))) {
        std::abort();
    }
    return 0;
}
