/*
 * Exercises the catalogue reader and writer for font records. parse_catalogue takes a whole body
 * that must be one top-level JSON array whose elements are records, each either an object with
 * named members or a ten-value array in field order, and returns the FontInfo records in document
 * order or a nonempty error. The bodies come from the record_json helpers: catalogue_members gives
 * a full member list matching expected_record, and with, without and appended vary a single
 * member. serialize_catalogue_entry appends an eleven-member object, which is read back through
 * parse_catalogue and base::parse_json to check the round trip.
 */
#include "fonts/font_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/support/record_json.h"

namespace vakr::fonts {
namespace {

using vakr::testing::appended;
using vakr::testing::catalogue_members;
using vakr::testing::list_of;
using vakr::testing::Members;
using vakr::testing::object_of;
using vakr::testing::with;
using vakr::testing::without;

// The record that catalogue_members() describes, field for field; tests compare parsed records
// against it whole, so a change to the helper's members must be matched here.
FontInfo expected_record() {
    return FontInfo{.id = "font-1",
                    .name = "Name 1",
                    .family = "Family 1",
                    .family_id = "fam-1",
                    .family_name = "Family Name 1",
                    .style_name = "Style 1",
                    .category = "Serif",
                    .description = "A description",
                    .specimen = "Specimen text",
                    .demo = true};
}

// The smallest accepted body that holds a record: a list with one object built from the members.
std::string one_record_list(const Members& members) {
    return list_of({object_of(members)});
}

TEST(ParseCatalogue, ReadsEveryMemberIntoItsField) {
    auto fonts = parse_catalogue(one_record_list(catalogue_members()));
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    ASSERT_EQ(fonts->size(), 1u);
    EXPECT_EQ((*fonts)[0], expected_record());
}

TEST(ParseCatalogue, WholeBodies) {
    const std::string record = object_of(catalogue_members());
    const std::string other = object_of(with(catalogue_members(), "id", R"("font-2")"));
    struct Case {
        std::string body;
        bool ok;
        std::size_t count;
    };
    // Whitespace, including CR and LF, may surround the array, but a byte order mark, any bytes
    // after the closing bracket, a trailing or missing comma and a non-object element all refuse
    // the body; one bad record fails the whole body rather than being skipped.
    const Case cases[] = {
        {"[]", true, 0},
        {" \t\r\n[ \n ] \r\n", true, 0},
        {"[" + record + "]\r\n", true, 1},
        {"[" + record + " , " + other + "]", true, 2},
        {"[" + record + "," + record + "]", true, 2},  // duplicate ids are the caller's
        {"", false, 0},
        {"null", false, 0},
        {"{}", false, 0},
        {record, false, 0},
        {"\"[]\"", false, 0},
        {"\xEF\xBB\xBF[]", false, 0},
        {"[][]", false, 0},
        {"[" + record + "]x", false, 0},
        {"[" + record + "]" + "[" + record + "]", false, 0},
        {"[" + record + ",]", false, 0},
        {"[" + record + " " + other + "]", false, 0},
        {"[" + record + ",null]", false, 0},
        {"[1]", false, 0},
        {"[\"font-1\"]", false, 0},
        {"[" + record + "," + object_of(without(catalogue_members(), "id")) + "]", false, 0},
    };
    for (const auto& c : cases) {
        auto fonts = parse_catalogue(c.body);
        ASSERT_EQ(fonts.has_value(), c.ok) << c.body;
        if (fonts) {
            EXPECT_EQ(fonts->size(), c.count) << c.body;
        } else {
            // A refused body must still come with a message.
            EXPECT_FALSE(fonts.error().empty());
        }
    }
}

TEST(ParseCatalogue, KeepsDocumentOrder) {
    std::vector<std::string> records;
    // Ids f0 to f4 make any reordering visible in the check below.
    for (int i = 0; i < 5; ++i) {
        records.push_back(
            object_of(with(catalogue_members(), "id", "\"f" + std::to_string(i) + "\"")));
    }
    auto fonts = parse_catalogue(list_of(records));
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    ASSERT_EQ(fonts->size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ((*fonts)[i].id, "f" + std::to_string(i));
    }
}

TEST(ParseCatalogue, RequiredMembers) {
    // Each of these seven members is required on its own, so dropping any one refuses the record.
    for (const char* name :
         {"id", "name", "family", "category", "description", "specimen", "demo"}) {
        EXPECT_FALSE(parse_catalogue(one_record_list(without(catalogue_members(), name))))
            << "without " << name;
    }
    Members members = catalogue_members();
    // The three optional texts are dropped together, and each then comes back as an empty string
    // rather than failing the record.
    for (const char* name : {"familyId", "familyName", "styleName"}) {
        members = without(std::move(members), name);
    }
    auto fonts = parse_catalogue(one_record_list(members));
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    FontInfo expected = expected_record();
    expected.family_id.clear();
    expected.family_name.clear();
    expected.style_name.clear();
    EXPECT_EQ((*fonts)[0], expected);
}

TEST(ParseCatalogue, MemberTypes) {
    struct Case {
        std::string name;
        std::string value;
        bool ok;
    };
    // A member that is present must have the right type even when optional, so familyId as null
    // fails; demo accepts only a JSON boolean, and an empty name is still accepted.
    const Case cases[] = {
        {"description", "null", false},
        {"familyId", "null", false},
        {"name", "1", false},
        {"id", "[\"font-1\"]", false},
        {"specimen", "{}", false},
        {"category", "true", false},
        {"demo", "1", false},
        {"demo", "\"true\"", false},
        {"demo", "null", false},
        {"demo", "[]", false},
        {"demo", "false", true},
        {"name", "\"\"", true},
        {"name", R"("\u4e2d\n\"q\"")", true},
    };
    for (const auto& c : cases) {
        auto fonts = parse_catalogue(one_record_list(with(catalogue_members(), c.name, c.value)));
        EXPECT_EQ(fonts.has_value(), c.ok) << c.name << " = " << c.value;
    }
    auto fonts =
        parse_catalogue(one_record_list(with(catalogue_members(), "name", R"("\u4e2d\n\"q\"")")));
    ASSERT_TRUE(fonts.has_value());
    EXPECT_EQ((*fonts)[0].name, "\xE4\xB8\xAD\n\"q\"");
}

TEST(ParseCatalogue, DuplicateKnownMembersFailEvenWithEqualValues) {
    // Every known member given twice fails, even with the same value.
    for (const auto& [name, value] : catalogue_members()) {
        EXPECT_FALSE(parse_catalogue(one_record_list(appended(catalogue_members(), name, value))))
            << name << " twice";
    }
    // Written with an escape, the name is still the same name.
    EXPECT_FALSE(
        parse_catalogue(one_record_list(appended(catalogue_members(), "\\u0069d", R"("font-1")"))));
    // Unknown members may repeat.
    EXPECT_TRUE(parse_catalogue(
        one_record_list(appended(appended(catalogue_members(), "extra", "1"), "extra", "2"))));
}

TEST(ParseCatalogue, NamesAreCaseSensitive) {
    // "ID" does not match "id", so it is skipped as an unknown member and the id stays "font-1";
    // with only "ID" present the required id is missing and the record fails.
    auto with_both =
        parse_catalogue(one_record_list(appended(catalogue_members(), "ID", R"("x")")));
    ASSERT_TRUE(with_both.has_value()) << with_both.error();
    EXPECT_EQ((*with_both)[0].id, "font-1");
    EXPECT_FALSE(parse_catalogue(
        one_record_list(appended(without(catalogue_members(), "id"), "ID", R"("font-1")"))));
}

TEST(ParseCatalogue, SkipsUnknownMembersOfAnyShapeAndDepth) {
    // 5000 nested objects and 20000 nested arrays check that skipping an unknown value copes with
    // deep nesting, and the numbers out of double range check that skipped numbers are accepted.
    std::string deep_objects;
    for (int i = 0; i < 5000; ++i) {
        deep_objects += "{\"k\":";
    }
    deep_objects += "null" + std::string(5000, '}');
    const std::string values[] = {
        "null",
        "-0",
        "1.5e300",
        "1e400",
        "-1" + std::string(400, '0'),
        R"("text")",
        "[1,[2,[3]]]",
        vakr::testing::nested_arrays(20000),
        deep_objects,
    };
    for (const auto& value : values) {
        auto fonts =
            parse_catalogue(one_record_list(appended(catalogue_members(), "extra", value)));
        ASSERT_TRUE(fonts.has_value()) << value.substr(0, 30) << ": " << fonts.error();
        EXPECT_EQ((*fonts)[0], expected_record());
    }
    // Skipped values must still be valid JSON.
    EXPECT_FALSE(parse_catalogue(one_record_list(appended(catalogue_members(), "extra", "[1,]"))));
}

// The array form lists id, name, family, familyId, familyName, styleName, category, description,
// specimen and demo in that order, may be mixed with object records in one list, and yields the
// same record.
TEST(ParseCatalogue, ArrayForm) {
    const std::string ten =
        R"(["font-1","Name 1","Family 1","fam-1","Family Name 1","Style 1","Serif",)"
        R"("A description","Specimen text",true])";
    auto fonts = parse_catalogue("[" + ten + "," + object_of(catalogue_members()) + "]");
    ASSERT_TRUE(fonts.has_value()) << fonts.error();
    ASSERT_EQ(fonts->size(), 2u);
    EXPECT_EQ((*fonts)[0], expected_record());
    EXPECT_EQ((*fonts)[0], (*fonts)[1]);

    // The array form needs exactly ten values, checks each type by position and allows no null
    // even for an optional text.
    const std::string rejected[] = {
        // nine values
        R"([["font-1","Name 1","Family 1","fam-1","Family Name 1","Style 1","Serif","A description","Specimen text"]])",
        // eleven values
        R"([["font-1","Name 1","Family 1","fam-1","Family Name 1","Style 1","Serif","A description","Specimen text",true,true]])",
        // demo in a text position and a text in the demo position
        R"([["font-1","Name 1","Family 1","fam-1","Family Name 1","Style 1","Serif","A description",true,"Specimen text"]])",
        // null for an optional text
        R"([["font-1","Name 1","Family 1",null,"Family Name 1","Style 1","Serif","A description","Specimen text",true]])",
        R"([[]])",
    };
    for (const auto& body : rejected) {
        EXPECT_FALSE(parse_catalogue(body)) << body;
    }
}

TEST(DeserializeFontInfo, RefusesScalarRecords) {
    // Each of these parses as JSON but is a scalar, which is refused as a record.
    for (const char* text : {"null", "\"font\"", "1", "true"}) {
        auto value = base::parse_json(text);
        ASSERT_TRUE(value.has_value());
        EXPECT_FALSE(deserialize_font_info(*value)) << text;
    }
}

TEST(DeserializeFontInfoFlat, ReadsOnlyRecordKeysFromCollectedMembers) {
    // deserialize_font_info_flat reads from members already collected, picks out only the record
    // keys so "version" is ignored, and fails on an empty list because the required members are
    // absent.
    auto value = base::parse_json(object_of(appended(catalogue_members(), "version", "7")));
    ASSERT_TRUE(value.has_value());
    auto info = deserialize_font_info_flat(value->members());
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(*info, expected_record());
    EXPECT_FALSE(deserialize_font_info_flat({}));
}

TEST(SerializeCatalogueEntry, WritesElevenMembersInOrder) {
    // The entry is appended to out, so the leading "x" must survive; members follow the record's
    // field order with "active" last.
    CatalogueEntry entry{expected_record(), false};
    std::string out = "x";
    serialize_catalogue_entry(entry, out);
    EXPECT_EQ(out, R"(x{"id":"font-1","name":"Name 1","family":"Family 1","familyId":"fam-1",)"
                   R"("familyName":"Family Name 1","styleName":"Style 1","category":"Serif",)"
                   R"("description":"A description","specimen":"Specimen text","demo":true,)"
                   R"("active":false})");
}

TEST(SerializeCatalogueEntry, EmptyTextsAndFlags) {
    // Empty texts are still written and none is left out, so the output always has all eleven
    // members.
    CatalogueEntry entry;
    entry.active = true;
    std::string out;
    serialize_catalogue_entry(entry, out);
    EXPECT_EQ(out, R"({"id":"","name":"","family":"","familyId":"","familyName":"","styleName":"",)"
                   R"("category":"","description":"","specimen":"","demo":false,"active":true})");
}

// Quotes, backslashes and control characters are escaped, non-ASCII UTF-8 is written as its raw
// bytes, and no raw newline appears, so an entry stays on one line.
TEST(SerializeCatalogueEntry, EscapesAndReadsBack) {
    CatalogueEntry entry{expected_record(), true};
    entry.info.name = "say \"hi\"";
    entry.info.family = "back\\slash";
    entry.info.description = "line\nfeed\ttab";
    entry.info.specimen = "\xE6\x96\x87\xE5\xA2\xA8\xE5\x9D\x8A";  // 文墨坊
    std::string out;
    serialize_catalogue_entry(entry, out);
    EXPECT_NE(out.find("\"specimen\":\"\xE6\x96\x87\xE5\xA2\xA8\xE5\x9D\x8A\""), std::string::npos);
    EXPECT_NE(out.find(R"("name":"say \"hi\"")"), std::string::npos);
    EXPECT_NE(out.find(R"("description":"line\nfeed\ttab")"), std::string::npos);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    // parse_catalogue skips the extra "active" member, so reading back gives exactly the info
    // part.
    auto back = parse_catalogue("[" + out + "]");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ((*back)[0], entry.info);
    auto tree = base::parse_json(out);
    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(tree->members().size(), 11u);
    EXPECT_EQ(tree->members().back().name, "active");
    EXPECT_TRUE(tree->members().back().value.as_bool());
}

}  // namespace
}  // namespace vakr::fonts
