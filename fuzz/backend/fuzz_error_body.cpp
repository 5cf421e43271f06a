// The error text of a non-2xx answer, from arbitrary bytes: never a crash, and a text that is
// always clean (valid UTF-8, no control characters, no white space at the ends, 1 to 200
// characters).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/service_error.h"
#include "base/utf8.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The exchange never hands more than the error body limit to the reader.
    if (size > vakr::backend::kErrorBodyLimit)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto text = vakr::backend::read_error_body(bytes);
    const std::uint16_t status =
        size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 500;
    auto error = vakr::backend::status_message(status, text);
    check(!error.message.empty());
    if (!text)
        return 0;
    check(error.message == *text);
    check(vakr::base::is_valid_utf8(*text));
    const std::size_t chars = vakr::base::utf8_char_count(*text);
    check(chars >= 1 && chars <= vakr::backend::kServiceTextChars);
    check(vakr::base::remove_control_chars(*text) == *text);
    check(vakr::base::trim_white_space(*text) == *text);
    return 0;
}
