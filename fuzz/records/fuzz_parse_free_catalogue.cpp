// Reads arbitrary bytes as a free-font list answer; whatever reads must write and read back the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fonts/free_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto fonts = vakr::fonts::parse_free_catalogue(body);
    if (!fonts) {
        return 0;
    }
    std::string written = "[";
    for (std::size_t i = 0; i < fonts->size(); ++i) {
        if (i > 0) {
            written += ",";
        }
        vakr::fonts::serialize_font_entry({(*fonts)[i], true, i % 2 == 0, i % 3 == 0, false},
                                          written);
    }
    written += "]";
    auto again = vakr::fonts::parse_free_catalogue(written);
    if (!again || *again != *fonts) {
        std::abort();
    }
    return 0;
}
