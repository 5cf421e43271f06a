/*
 * Checks both classifiers in link_classifier against one table of attribute words and reparse
 * tags. reparse_kind must give link for a symbolic link, a junction or any tag with the
 * name-surrogate bit. It must give other for any other tag under the reparse attribute, and none
 * whenever that attribute is absent, whatever the tag says. is_name_surrogate must agree with it,
 * true exactly for the link rows.
 */
#include "platform/win32/link_classifier.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vakr::platform::win32 {
namespace {

// Attribute bits and reparse tags as Windows defines them.
constexpr std::uint32_t kArchive = 0x20;
constexpr std::uint32_t kDirectory = 0x10;
constexpr std::uint32_t kReparse = 0x400;
// This tag and kMountPoint carry the 0x20000000 bit that the table names as name-surrogate; the
// four tags below do not, which is why their rows expect other.
constexpr std::uint32_t kSymlink = 0xA000000C;
constexpr std::uint32_t kMountPoint = 0xA0000003;  // junctions and mounted volumes
constexpr std::uint32_t kAppExecLink = 0x8000001B;
constexpr std::uint32_t kDedup = 0x80000013;
constexpr std::uint32_t kCloud = 0x9000001A;
constexpr std::uint32_t kWindowsContainer = 0x90001018;

TEST(LinkClassifier, AttributesAndTags) {
    struct Case {
        const char* name;
        std::uint32_t attributes;
        std::uint32_t tag;
        ReparseKind kind;
    };
    const Case cases[] = {
        {"plain file", kArchive, 0, ReparseKind::none},
        {"plain folder", kDirectory, 0, ReparseKind::none},
        {"file symbolic link", kArchive | kReparse, kSymlink, ReparseKind::link},
        {"folder symbolic link", kDirectory | kReparse, kSymlink, ReparseKind::link},
        {"junction", kDirectory | kReparse, kMountPoint, ReparseKind::link},
        {"any tag with the name-surrogate bit", kReparse, 0x20000000, ReparseKind::link},
        {"app execution alias", kArchive | kReparse, kAppExecLink, ReparseKind::other},
        {"deduplicated file", kArchive | kReparse, kDedup, ReparseKind::other},
        {"cloud placeholder", kArchive | kReparse, kCloud, ReparseKind::other},
        {"container layer", kDirectory | kReparse, kWindowsContainer, ReparseKind::other},
        {"reparse attribute, no tag", kReparse, 0, ReparseKind::other},
        {"symbolic link tag without the attribute", kArchive, kSymlink, ReparseKind::none},
        {"junction tag without the attribute", kDirectory, kMountPoint, ReparseKind::none},
    };
    // Every row runs through both functions, so a change to one of them that the other does not
    // follow fails here.
    for (const Case& c : cases) {
        EXPECT_EQ(reparse_kind(c.attributes, c.tag), c.kind) << c.name;
        // The expectation is derived from the same row, so the two functions cannot drift apart
        // without a failure.
        EXPECT_EQ(is_name_surrogate(c.attributes, c.tag), c.kind == ReparseKind::link) << c.name;
    }
}

}  // namespace
}  // namespace vakr::platform::win32
