// The journal reader on arbitrary bytes. Whatever it accepts must survive a write and a
// second read unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fonts/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto journal = vakr::fonts::parse_journal(text);
    if (!journal)
        return 0;
    auto again = vakr::fonts::parse_journal(vakr::fonts::serialize_journal(*journal));
    if (!again || *again != *journal)
        std::abort();
    return 0;
}
