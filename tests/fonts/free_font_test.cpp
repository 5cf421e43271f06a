/*
 * Tests that parse_free_catalogue reads a JSON array of free-font record objects into FreeFont
 * values, and that it rejects malformed bodies, missing, repeated or mistyped members,
 * out-of-range numbers and too much nesting. It also tests that serialize_font_entry writes a
 * FontEntry as a 22-member object that reads back. Records are built as member lists with the
 * record_json helpers and changed one member at a time with with, without and appended. Each
 * result is compared against expected_font, which holds what free_font_members should produce.
 */
#include "fonts/free_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fonts/support/record_json.h"

namespace vakr::fonts {
namespace {

using vakr::testing::appended;
using vakr::testing::catalogue_members;
using vakr::testing::free_font_members;
using vakr::testing::list_of;
using vakr::testing::Members;
using vakr::testing::nested_arrays;
using vakr::testing::object_of;
using vakr::testing::with;
using vakr::testing::without;

// Mirrors free_font_members field by field: id and familyId take the free-font overrides and the
// digest is the same 64 'a' characters, so any field read from the wrong member breaks the
// equality.
FreeFont expected_font() {
    FreeFont font;
    font.info = FontInfo{.id = "free-one",
                         .name = "Name 1",
                         .family = "Family 1",
                         .family_id = "free-fam",
                         .family_name = "Family Name 1",
                         .style_name = "Style 1",
                         .category = "Serif",
                         .description = "A description",
                         .specimen = "Specimen text",
                         .demo = true};
    font.version = "1.002";
    font.author = "An Author";
    font.license = "OFL-1.1";
    font.license_text = "Licence text";
    font.source_text = "Source text";
    font.sha256 = std::string(64, 'a');
    font.bytes = 12345;
    font.weight = 400;
    return font;
}

// Wraps the record as the only element of a list, so a failure comes from that record alone;
// callers read element 0 only after checking success.
Result<std::vector<FreeFont>> parse_one(const Members& members) {
    return parse_free_catalogue(list_of({object_of(members)}));
}

// The eight members that free_font_members appends after the ten catalogue members;
// RequiredMembers checks that each one is required.
constexpr const char* kFreeKeys[] = {"version",    "author", "license", "licenseText",
                                     "sourceText", "sha256", "bytes",   "weight"};

TEST(ParseFreeCatalogue, ReadsEveryMemberIntoItsField) {
    auto fonts = parse_one(free_font_members());
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    ASSERT_EQ(fonts->size(), 1u);
    EXPECT_EQ((*fonts)[0], expected_font());
}

TEST(ParseFreeCatalogue, MemberOrderDoesNotMatter) {
    Members members = free_font_members();
    Members reversed(members.rbegin(), members.rend());
    Members interleaved;
    // With 18 members half is 9, so the pairs run (17,0), (16,1) … (9,8), and the odd-count branch
    // below does not run for this record.
    const std::size_t half = members.size() / 2;
    for (std::size_t i = 0; i < half; ++i) {
        interleaved.push_back(members[members.size() - 1 - i]);
        interleaved.push_back(members[i]);
    }
    if (members.size() % 2 != 0) {
        interleaved.push_back(members[half]);
    }
    // Moves the eight free-font members ahead of the ten catalogue members; splitting at 10 relies
    // on catalogue_members having exactly ten entries.
    Members free_first(members.begin() + 10, members.end());
    free_first.insert(free_first.end(), members.begin(), members.begin() + 10);
    for (const Members& order : {reversed, interleaved, free_first}) {
        // Checks that each reordering kept the member count, so a pass cannot come from a dropped
        // member.
        ASSERT_EQ(order.size(), members.size());
        auto fonts = parse_one(order);
        ASSERT_TRUE(fonts.has_value()) << object_of(order) << ": " << fonts.error();
        EXPECT_EQ((*fonts)[0], expected_font());
    }
}

TEST(ParseFreeCatalogue, WholeBodies) {
    const std::string record = object_of(free_font_members());
    struct Case {
        std::string body;
        bool ok;
        std::size_t count;
    };
    // Only an array, with optional white space around it, whose elements are valid record objects
    // is accepted; a lone record, null, an empty body, bytes before the array, content after it, a
    // trailing comma or a non-object element all fail.
    const Case cases[] = {
        {"[]", true, 0},
        {"\r\n [ ]\t", true, 0},
        {"[" + record + "," + record + "]\r\n", true, 2},
        {"", false, 0},
        {"null", false, 0},
        {record, false, 0},
        {"\xEF\xBB\xBF[" + record + "]", false, 0},
        {"[" + record + "][]", false, 0},
        {"[" + record + "] 0", false, 0},
        {"[" + record + ",]", false, 0},
        {"[" + record + ",1]", false, 0},
    };
    for (const auto& c : cases) {
        auto fonts = parse_free_catalogue(c.body);
        ASSERT_EQ(fonts.has_value(), c.ok) << c.body;
        // count is read only for accepted bodies.
        if (fonts) {
            EXPECT_EQ(fonts->size(), c.count);
        }
    }
}

TEST(ParseFreeCatalogue, ArrayFormRecordsFail) {
    // The right values in declaration order, but as an array.
    const std::string values =
        R"(["free-one","Name 1","Family 1","free-fam","Family Name 1","Style 1","Serif",)"
        R"("A description","Specimen text",true,"1.002","An Author","OFL-1.1","Licence text",)"
        R"("Source text","aaaa",12345,400])";
    EXPECT_FALSE(parse_free_catalogue("[" + values + "]"));
    // A one-element array fails too, so the rejection does not depend on how many values the array
    // holds.
    EXPECT_FALSE(parse_free_catalogue("[\"free-one\"]"));
}

TEST(ParseFreeCatalogue, RequiredMembers) {
    for (const char* name : kFreeKeys) {
        EXPECT_FALSE(parse_one(without(free_font_members(), name))) << "without " << name;
    }
    // Catalogue members whose absence must fail; familyName and styleName are not tried here.
    for (const char* name :
         {"id", "name", "family", "category", "description", "specimen", "demo"}) {
        EXPECT_FALSE(parse_one(without(free_font_members(), name))) << "without " << name;
    }
    // familyId is the one member shown to be optional: dropping it succeeds and leaves family_id
    // empty.
    auto fonts = parse_one(without(free_font_members(), "familyId"));
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    EXPECT_EQ((*fonts)[0].info.family_id, "");
}

TEST(ParseFreeCatalogue, DuplicateMembersFailEvenWithEqualValues) {
    for (const auto& [name, value] : free_font_members()) {
        // Each known member written twice fails even though both copies hold the same value.
        EXPECT_FALSE(parse_one(appended(free_font_members(), name, value))) << name << " twice";
    }
    // A repeated unknown member is ignored, so the duplicate rule covers only known names.
    EXPECT_TRUE(parse_one(appended(appended(free_font_members(), "x", "1"), "x", "1")));
}

TEST(ParseFreeCatalogue, BytesMustBeAnUnsigned64BitInteger) {
    struct Case {
        std::string value;
        bool ok;
        std::uint64_t bytes;
    };
    // Only plain non-negative integer tokens up to 2^64−1 pass; 18446744073709551616 is one past
    // that, and -0, fractions, exponents and 12345.0 fail even where the value is whole.
    const Case cases[] = {
        {"0", true, 0},
        {"33554432", true, 33554432},
        {"18446744073709551615", true, 18446744073709551615u},
        {"18446744073709551616", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"1e400", false, 0},
        {"12345.0", false, 0},
        {"\"12345\"", false, 0},
        {"null", false, 0},
        {"true", false, 0},
        {"[12345]", false, 0},
        {"{}", false, 0},
    };
    for (const auto& c : cases) {
        auto fonts = parse_one(with(free_font_members(), "bytes", c.value));
        ASSERT_EQ(fonts.has_value(), c.ok) << "bytes " << c.value;
        if (fonts) {
            EXPECT_EQ((*fonts)[0].bytes, c.bytes);
        }
    }
}

TEST(ParseFreeCatalogue, WeightMustBeAnUnsigned16BitInteger) {
    struct Case {
        std::string value;
        bool ok;
        std::uint16_t weight;
    };
    // 65536 is one past the 16-bit maximum; 4294967696 is 2^32 + 400, so a reader that kept only
    // the low 16 bits would read 400 and wrongly pass.
    const Case cases[] = {
        {"0", true, 0},           {"1000", true, 1000}, {"65535", true, 65535}, {"65536", false, 0},
        {"4294967696", false, 0}, {"-1", false, 0},     {"400.0", false, 0},    {"4e2", false, 0},
        {"\"400\"", false, 0},    {"null", false, 0},   {"-0", false, 0},
    };
    for (const auto& c : cases) {
        auto fonts = parse_one(with(free_font_members(), "weight", c.value));
        ASSERT_EQ(fonts.has_value(), c.ok) << "weight " << c.value;
        if (fonts) {
            EXPECT_EQ((*fonts)[0].weight, c.weight);
        }
    }
}

TEST(ParseFreeCatalogue, TextMembersMustBeStrings) {
    for (const char* name : {"version", "author", "license", "licenseText", "sourceText", "sha256",
                             "name", "familyName"}) {
        // Every text member rejects null, numbers, arrays, objects and booleans.
        for (const char* value : {"null", "1", "[]", "{}", "false"}) {
            EXPECT_FALSE(parse_one(with(free_font_members(), name, value)))
                << name << " = " << value;
        }
    }
    // demo must be a boolean, so even a string spelling true fails.
    EXPECT_FALSE(parse_one(with(free_font_members(), "demo", "\"true\"")));
}

TEST(ParseFreeCatalogue, NestingLimitCountsListAndRecord) {
    // The list is level 1 and the record level 2, so a member value of n nested arrays reaches
    // level n + 2.
    struct Case {
        std::size_t levels;
        bool ok;
    };
    // So 125 arrays reach level 127, the deepest accepted, and 126 reach 128, which fails; 5000
    // shows that far deeper input is rejected as well.
    for (const Case c :
         {Case{1, true}, Case{124, true}, Case{125, true}, Case{126, false}, Case{5000, false}}) {
        auto fonts = parse_one(appended(free_font_members(), "extra", nested_arrays(c.levels)));
        EXPECT_EQ(fonts.has_value(), c.ok) << c.levels << " levels";
    }
    // The same limit inside a known member's value (it fails its type either way) and inside
    // objects.
    std::string objects;
    // 125 nested objects around 0 occupy levels 3 to 127, which is just within the limit.
    for (int i = 0; i < 125; ++i) {
        objects += "{\"k\":";
    }
    objects += "0" + std::string(125, '}');
    EXPECT_TRUE(parse_one(appended(free_font_members(), "extra", objects)));
    // One enclosing array pushes the innermost object to level 128 and fails, so objects and
    // arrays count toward the same limit.
    EXPECT_FALSE(parse_one(appended(free_font_members(), "extra", "[" + objects + "]")));
}

TEST(ParseFreeCatalogue, IgnoresLargeUnknownMembers) {
    std::string big = "{";
    for (int i = 0; i < 2000; ++i) {
        big += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":[" +
               std::to_string(i) + ",{\"n\":null,\"s\":\"text\"}]";
    }
    // An exponent beyond the double range and a 400-digit negative number sit inside an unknown
    // member and must not fail the record, so number limits apply only to known members.
    big += ",\"huge\":1e400,\"long\":-" + std::string(400, '9') + "}";
    auto fonts = parse_one(appended(free_font_members(), "metadata", big));
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    EXPECT_EQ((*fonts)[0], expected_font());
}

TEST(ParseFreeCatalogue, OneBadRecordFailsTheList) {
    const std::string good = object_of(free_font_members());
    const std::string bad = object_of(with(free_font_members(), "weight", "-1"));
    // A bad record fails the whole list whether it comes last or first; no partial list is
    // returned.
    EXPECT_FALSE(parse_free_catalogue(list_of({good, good, bad})));
    EXPECT_FALSE(parse_free_catalogue(list_of({bad, good})));
}

TEST(SerializeFontEntry, WritesTwentyTwoMembersInOrder) {
    // The four flags follow the font as free, active, available and updateAvailable, and are
    // written after the 18 font members.
    FontEntry entry{expected_font(), true, true, false, true};
    std::string out;
    serialize_font_entry(entry, out);
    EXPECT_EQ(out, R"({"id":"free-one","name":"Name 1","family":"Family 1","familyId":"free-fam",)"
                   R"("familyName":"Family Name 1","styleName":"Style 1","category":"Serif",)"
                   R"("description":"A description","specimen":"Specimen text","demo":true,)"
                   R"("version":"1.002","author":"An Author","license":"OFL-1.1",)"
                   R"("licenseText":"Licence text","sourceText":"Source text","sha256":")" +
                       std::string(64, 'a') +
                       R"(","bytes":12345,"weight":400,"free":true,"active":true,)"
                       R"("available":false,"updateAvailable":true})");
}

TEST(SerializeFontEntry, FlagsAreWrittenFromTheirOwnFields) {
    // Each row sets exactly one flag, so a flag written from another field shows up as a mismatch
    // at members 18 to 21.
    const bool flags[][4] = {{true, false, false, false},
                             {false, true, false, false},
                             {false, false, true, false},
                             {false, false, false, true}};
    const char* names[] = {"free", "active", "available", "updateAvailable"};
    for (const auto& f : flags) {
        FontEntry entry{expected_font(), f[0], f[1], f[2], f[3]};
        std::string out;
        serialize_font_entry(entry, out);
        auto tree = base::parse_json(out);
        ASSERT_TRUE(tree.has_value()) << tree.error();
        const auto& members = tree->members();
        ASSERT_EQ(members.size(), 22u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(members[18 + i].name, names[i]);
            EXPECT_EQ(members[18 + i].value.as_bool(), f[i]) << names[i];
        }
    }
}

TEST(SerializeFontEntry, WritesLongTextsInFullAndReadsBack) {
    FontEntry entry{expected_font(), true, false, true, false};
    // A 100,000-character licence ending in a newline and quotes, a source text with non-ASCII
    // bytes and a trailing backslash, and both numeric maxima must be written in full and parse
    // back to an equal font.
    entry.font.license_text = std::string(100000, 'L') + "\n\"end\"";
    entry.font.source_text = "\xE4\xBE\x86\xE6\xBA\x90\\";
    entry.font.bytes = 18446744073709551615u;
    entry.font.weight = 65535;
    std::string out;
    serialize_font_entry(entry, out);
    // The maxima must appear as plain integer tokens, because the reader rejects fractions and
    // exponents.
    EXPECT_NE(out.find("\"bytes\":18446744073709551615,\"weight\":65535,"), std::string::npos);
    auto back = parse_free_catalogue("[" + out + "]");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ((*back)[0], entry.font);
}

}  // namespace
}  // namespace vakr::fonts
