#pragma once
// Which reparse points count as links: symbolic links, junctions and every other tag that marks
// a name surrogate (a path that stands for another). Kept apart so that it can be tested as a
// table: the reparse points themselves cannot always be made where the tests run.

#include <cstdint>

namespace vakr::platform::win32 {

inline constexpr std::uint32_t kReparsePointAttribute = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t kNameSurrogateBit = 0x20000000;

constexpr bool is_name_surrogate(std::uint32_t attributes, std::uint32_t reparse_tag) {
    return (attributes & kReparsePointAttribute) != 0 && (reparse_tag & kNameSurrogateBit) != 0;
}

}  // namespace vakr::platform::win32
