#pragma once
// Which reparse points count as links: symbolic links, junctions and every other tag that marks
// a name surrogate (a path that stands for another). Kept apart so that it can be tested as a
// table: the reparse points themselves cannot always be made where the tests run.

#include <cstdint>

namespace vakr::platform::win32 {

inline constexpr std::uint32_t kReparsePointAttribute = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
inline constexpr std::uint32_t kNameSurrogateBit = 0x20000000;

enum class ReparseKind {
    none,   // an ordinary file or folder
    link,   // a name surrogate: never followed, never written through
    other,  // a reparse point that holds the data itself (cloud placeholder, deduplicated file)
};

constexpr ReparseKind reparse_kind(std::uint32_t attributes, std::uint32_t reparse_tag) {
    if ((attributes & kReparsePointAttribute) == 0)
        return ReparseKind::none;
    return (reparse_tag & kNameSurrogateBit) != 0 ? ReparseKind::link : ReparseKind::other;
}

constexpr bool is_name_surrogate(std::uint32_t attributes, std::uint32_t reparse_tag) {
    return reparse_kind(attributes, reparse_tag) == ReparseKind::link;
}

}  // namespace vakr::platform::win32
