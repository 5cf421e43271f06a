/*
 * Checks parse_uuid, format_uuid and uuid_v4_from_bytes against one sample value. Parsing accepts
 * the hyphenated form, 32 bare digits, the hyphenated form in braces, and the hyphenated form
 * after a urn:uuid: prefix, in any letter case. Any other shape is refused. Formatting gives
 * lower-case hyphenated text that parses back to the same bytes, and the v4 builder changes only
 * the version and variant bits.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using vakr::base::format_uuid;
using vakr::base::parse_uuid;
using vakr::base::Uuid;
using vakr::base::uuid_v4_from_bytes;

// The sixteen bytes match the sample text's hex digit pairs in order, first byte first.
const Uuid kSample{{0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x42, 0xd3, 0xa4, 0x56, 0x42, 0x66, 0x14,
                    0x17, 0x40, 0x00}};

TEST(Uuid, ParsesEveryAcceptedForm) {
    // Digits and the urn:uuid: prefix match in any case. Braces wrap only the hyphenated form.
    for (const char* text : {
             "123e4567-e89b-42d3-a456-426614174000",
             "123E4567-E89B-42D3-A456-426614174000",
             "123e4567e89b42d3a456426614174000",
             "123E4567E89B42D3A456426614174000",
             "{123e4567-e89b-42d3-a456-426614174000}",
             "{123E4567-E89B-42D3-A456-426614174000}",
             "urn:uuid:123e4567-e89b-42d3-a456-426614174000",
             "URN:UUID:123E4567-e89b-42d3-A456-426614174000",
             "Urn:Uuid:123e4567-e89b-42d3-a456-426614174000",
         }) {
        auto uuid = parse_uuid(text);
        ASSERT_TRUE(uuid) << text;
        EXPECT_EQ(*uuid, kSample) << text;
    }
}

TEST(Uuid, RefusesEverythingElse) {
    // Any deviation fails: the wrong digit count, a moved or replaced hyphen, unbalanced or wrong
    // brackets, braces around bare digits, a urn prefix with bare digits or braces, leading or
    // trailing whitespace, a leading byte order mark, or a sign.
    for (const char* text : {
             "",
             "hello",
             "123e4567-e89b-42d3-a456-42661417400",    // one digit short
             "123e4567-e89b-42d3-a456-4266141740000",  // one too many
             "123e4567e89b42d3a45642661417400",        // 31 digits
             "123e4567e89b42d3a4564266141740000",      // 33 digits
             "123e456-7e89b-42d3-a456-426614174000",   // hyphen moved
             "123e4567-e89b-42d3-a456_426614174000",
             "123e4567-e89b-42d3-a456-42661417400g",
             "{123e4567-e89b-42d3-a456-426614174000",
             "123e4567-e89b-42d3-a456-426614174000}",
             "{123e4567e89b42d3a456426614174000}",
             "(123e4567-e89b-42d3-a456-426614174000)",
             "urn:uuid:123e4567e89b42d3a456426614174000",
             "urn:uuid:{123e4567-e89b-42d3-a456-426614174000}",
             "uuid:123e4567-e89b-42d3-a456-426614174000",
             " 123e4567-e89b-42d3-a456-426614174000",
             "123e4567-e89b-42d3-a456-426614174000\n",
             "\xEF\xBB\xBF"
             "123e4567-e89b-42d3-a456-426614174000",
             "+23e4567-e89b-42d3-a456-426614174000",
         }) {
        EXPECT_FALSE(parse_uuid(text)) << text;
    }
}

TEST(Uuid, FormatsLowerCaseHyphenated) {
    EXPECT_EQ(format_uuid(kSample), "123e4567-e89b-42d3-a456-426614174000");
    // The all-zero Uuid{} still formats as full-width zero groups.
    EXPECT_EQ(format_uuid(Uuid{}), "00000000-0000-0000-0000-000000000000");
    Uuid ones;
    ones.bytes.fill(0xFF);
    EXPECT_EQ(format_uuid(ones), "ffffffff-ffff-ffff-ffff-ffffffffffff");
    EXPECT_EQ(parse_uuid(format_uuid(kSample)), kSample);
}

TEST(Uuid, V4SetsVersionAndVariantOnly) {
    std::array<std::uint8_t, 16> zeros{}, ones{};
    ones.fill(0xFF);
    // Version 4 fills the high half of byte 6, and the two variant bits 10 fill the top of byte 8.
    // All other bits pass through, so all ones gives 4fff and bfff and all zeros gives 4000 and
    // 8000.
    EXPECT_EQ(format_uuid(uuid_v4_from_bytes(zeros)), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(format_uuid(uuid_v4_from_bytes(ones)), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    std::array<std::uint8_t, 16> counting{};
    // i * 17 gives bytes 0x00, 0x11 up to 0xff. Only byte 6 changes, 0x66 becoming 0x46, while
    // byte 8, 0x88, already carries the variant bits and stays.
    for (int i = 0; i < 16; ++i)
        counting[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(format_uuid(uuid_v4_from_bytes(counting)), "00112233-4455-4677-8899-aabbccddeeff");
}

}  // namespace
