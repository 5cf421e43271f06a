#include "fonts/verify_font.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/sha256.h"
#include "support/sfnt_builder.h"

namespace vakr::fonts {
namespace {

using namespace vakr::testing;

constexpr const char* kSizeOrDigest = "字體大小或 SHA-256 驗證失敗";
constexpr const char* kNotSingle = "只支援單一 TTF / OTF，未支援字體集合";
constexpr const char* kNotAFont = "下載內容不是有效的 OpenType/TrueType 字體";

std::string digest(const std::string& data) {
    return base::sha256_hex(data);
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A font with one table replaced (or left out when `data` is empty).
std::string font_with(const std::string& tag, const std::string& data) {
    std::vector<SfntTable> tables;
    for (auto [t, d] : {std::pair<std::string, std::string>{"head", head_table()},
                        {"hhea", hhea_table()},
                        {"maxp", maxp_table()}}) {
        if (t == tag) {
            if (!data.empty())
                tables.push_back({t, data});
        } else {
            tables.push_back({t, d});
        }
    }
    return build_sfnt(tables);
}

void set32(std::string& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

TEST(VerifyFont, StepsInOrder) {
    const std::string font = build_font();
    std::string padded = font;
    padded.resize(max_font_bytes, '\0');
    std::string oversized = padded + '\0';
    const std::string collection = "ttcf" + font.substr(4);
    std::string too_many_tables = font;
    too_many_tables[5] = 40;  // declares 40 tables, holds 3
    std::string table_outside = font;
    set32(table_outside, 12 + 8, 0x7FFFFFF0);  // first record's offset
    std::string huge_length = font;
    set32(huge_length, 12 + 12, 0xFFFFFFFF);
    std::string head_53 = head_table();
    head_53.pop_back();
    std::string hhea_35 = hhea_table();
    hhea_35.pop_back();
    std::string maxp_bad_version = maxp_table();
    maxp_bad_version[2] = 0x60;

    struct Case {
        const char* name;
        std::string data;
        std::optional<std::string> expected_digest;  // the data's own when none
        const char* error;                           // nullptr: passes
    };
    const Case cases[] = {
        {"plain TrueType", font, {}, nullptr},
        {"CFF outlines", build_font({}, "OTTO"), {}, nullptr},
        {"exactly 32 MiB", padded, {}, nullptr},
        {"one byte over 32 MiB, right digest", oversized, {}, kSizeOrDigest},
        {"digest in upper case", font, upper(digest(font)), kSizeOrDigest},
        {"digest with newline", font, digest(font) + "\n", kSizeOrDigest},
        {"digest with space", font, digest(font) + " ", kSizeOrDigest},
        {"empty digest", font, "", kSizeOrDigest},
        {"another font's digest", font, digest(padded), kSizeOrDigest},
        {"collection", collection, {}, kNotSingle},
        {"collection, wrong digest", collection, digest(font), kSizeOrDigest},
        {"three bytes", std::string("\0\1\0", 3), {}, kNotSingle},
        {"empty", "", {}, kNotSingle},
        {"'true' fonts", build_font({}, "true"), {}, kNotSingle},
        {"text", "hello world, not a font", {}, kNotSingle},
        {"header only", std::string("\0\1\0\0", 4), {}, kNotAFont},
        {"more tables than it holds", too_many_tables, {}, kNotAFont},
        {"table outside the data", table_outside, {}, kNotAFont},
        {"table length overflows", huge_length, {}, kNotAFont},
        {"no head", font_with("head", ""), {}, kNotAFont},
        {"no hhea", font_with("hhea", ""), {}, kNotAFont},
        {"no maxp", font_with("maxp", ""), {}, kNotAFont},
        {"head of 53 bytes", font_with("head", head_53), {}, kNotAFont},
        {"units per em 15", font_with("head", head_table(15)), {}, kNotAFont},
        {"units per em 16", font_with("head", head_table(16)), {}, nullptr},
        {"units per em 16384", font_with("head", head_table(16384)), {}, nullptr},
        {"units per em 16385", font_with("head", head_table(16385)), {}, kNotAFont},
        {"long offsets", font_with("head", head_table(1000, 1)), {}, nullptr},
        {"offset format 2", font_with("head", head_table(1000, 2)), {}, kNotAFont},
        {"hhea of 35 bytes", font_with("hhea", hhea_35), {}, kNotAFont},
        {"maxp without glyphs", font_with("maxp", maxp_table(0)), {}, kNotAFont},
        {"maxp of unknown version", font_with("maxp", maxp_bad_version), {}, kNotAFont},
        {"maxp of 5 bytes", font_with("maxp", maxp_table().substr(0, 5)), {}, kNotAFont},
    };
    for (const Case& c : cases) {
        const auto result = verify_font(c.data, c.expected_digest.value_or(digest(c.data)));
        if (c.error == nullptr) {
            EXPECT_TRUE(result) << c.name << ": " << result.error();
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
    }
}

TEST(VerifyFont, DamagedNameTableIsNoFailure) {
    std::string names = name_table({{3, 1, 0x409, 1, utf16be(u"Fam")}});
    names[3] = 50;  // 50 records declared, one present
    const std::string font = build_sfnt(
        {{"head", head_table()}, {"hhea", hhea_table()}, {"maxp", maxp_table()}, {"name", names}});
    auto result = verify_font(font, digest(font));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
}

struct NameCase {
    const char* name;
    std::vector<SfntNameRecord> records;
    std::optional<std::string> family;
};

TEST(PickFamilyName, PreferenceAndFilters) {
    const auto rec = [](std::uint16_t platform, std::uint16_t encoding, std::uint16_t language,
                        std::uint16_t name_id, std::u16string_view text) {
        return SfntNameRecord{platform, encoding, language, name_id, utf16be(text)};
    };
    const std::string lone_high = utf16be(u"Ab") + std::string("\xD8\x00", 2);
    const std::string lone_low = std::string("\xDC\x00", 2) + utf16be(u"Ab");
    const NameCase cases[] = {
        {"no name table", {}, std::nullopt},
        {"only other name ids",
         {rec(3, 1, 0x409, 4, u"Full"), rec(3, 1, 0x409, 2, u"Regular")},
         std::nullopt},
        {"family name", {rec(3, 1, 0x409, 1, u"Fam")}, "Fam"},
        {"typographic family beats family",
         {rec(3, 1, 0x409, 1, u"Fam"), rec(3, 1, 0x411, 16, u"Typo JP")},
         "Typo JP"},
        {"US English beats Unicode",
         {rec(0, 3, 0, 16, u"Uni"), rec(3, 1, 0x409, 16, u"Win US")},
         "Win US"},
        {"Unicode beats another Windows language",
         {rec(3, 1, 0x0C04, 16, u"Win HK"), rec(0, 4, 0, 16, u"Uni")},
         "Uni"},
        {"another Windows language beats nothing", {rec(3, 1, 0x0C04, 16, u"字體")}, "字體"},
        {"first of equals wins",
         {rec(3, 1, 0x409, 16, u"First"), rec(3, 1, 0x409, 16, u"Second")},
         "First"},
        {"spaces stay", {rec(3, 1, 0x409, 16, u" Demo ")}, " Demo "},
        {"blank is skipped",
         {rec(3, 1, 0x409, 16, u"   "), rec(3, 1, 0x409, 16, u"\u3000"),
          rec(3, 1, 0x409, 1, u"Next")},
         "Next"},
        {"tab is skipped", {rec(3, 1, 0x409, 16, u"A\tB"), rec(3, 1, 0x409, 1, u"Fam")}, "Fam"},
        {"U+0085 is skipped", {rec(3, 1, 0x409, 16, u"A\u0085B"), rec(0, 3, 0, 1, u"Uni")}, "Uni"},
        {"DEL is skipped", {rec(3, 1, 0x409, 16, u"A\u007F")}, std::nullopt},
        {"Macintosh platform is skipped",
         {rec(1, 0, 0, 16, u"Mac"), rec(3, 1, 0x409, 1, u"W")},
         "W"},
        {"Windows encoding 10 is skipped",
         {rec(3, 10, 0x409, 16, u"Wide"), rec(3, 0, 0x409, 1, u"S")},
         "S"},
        {"unpaired high surrogate", {{3, 1, 0x409, 16, lone_high}, rec(3, 1, 0x409, 1, u"F")}, "F"},
        {"unpaired low surrogate", {{3, 1, 0x409, 16, lone_low}}, std::nullopt},
        {"odd byte count",
         {{3, 1, 0x409, 16, std::string("\0A\0", 3)}, rec(3, 1, 0x409, 1, u"F")},
         "F"},
        {"surrogate pair decodes", {rec(3, 1, 0x409, 16, u"\U0001F600x")}, "\xF0\x9F\x98\x80x"},
        {"Windows family beats Unicode family name id 1",
         {rec(0, 3, 0, 1, u"Uni"), rec(3, 1, 0x409, 1, u"WinUS")},
         "WinUS"},
    };
    for (const NameCase& c : cases) {
        const std::string font = build_font(c.records);
        auto parsed = parse_opentype(font);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(pick_family_name(*parsed), c.family) << c.name;
        auto verified = verify_font(font, digest(font));
        ASSERT_TRUE(verified) << c.name;
        EXPECT_EQ(*verified, c.family) << c.name;
    }
}

}  // namespace
}  // namespace vakr::fonts
