/*
 * Tests how a Config is written to and read from JSON. Writing always gives the object form.
 * `read_config` takes either the object or the two-element array form, while `deserialize_config`
 * takes only objects and `deserialize_config_seq` only arrays. Failures come back as fixed error
 * texts that name the field, the offending type or value, or the wrong length, and the cases
 * compare these texts exactly.
 */
#include "backend/config.h"

#include <gtest/gtest.h>

#include <ostream>

#include "backend/origin.h"
#include "support/case_names.h"

namespace vakr::backend {
namespace {

// A text that does not parse records a failure here but still returns an empty JsonValue, so the
// calling test goes on and fails on the read as well.
base::JsonValue json(std::string_view text) {
    auto value = base::parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : base::JsonValue();
}

// Only the quote and the backslash are escaped; the slash is kept: the C++ text `b\/` is written
// as `"b\\/"`.
TEST(ConfigTest, SerializesModeThenBaseUrlCompactly) {
    EXPECT_EQ(serialize_config(Config{"api", "https://a.example"}),
              R"({"mode":"api","baseUrl":"https://a.example"})");
    EXPECT_EQ(serialize_config(Config{"m\"x", "b\\/"}), R"({"mode":"m\"x","baseUrl":"b\\/"})");
}

// The default address must pass the same origin rule that checks configs read from elsewhere.
TEST(ConfigTest, DefaultIsApiWithTheBuiltInOriginWithoutTrailingSlash) {
    Config config = default_config();
    EXPECT_EQ(config.mode, "api");
    EXPECT_EQ(config.base_url, builtin_origin());
    ASSERT_FALSE(builtin_origin().empty());
    EXPECT_TRUE(builtin_origin().starts_with("https://"));
    EXPECT_NE(builtin_origin().back(), '/');
    EXPECT_TRUE(validate_origin(config).has_value());
}

// A non-ASCII host and a trailing slash survive serialization unchanged, so reading back gives an
// equal Config.
TEST(ConfigTest, SerializedFormReadsBack) {
    Config original{"api", "https://例子.example/"};
    auto read = deserialize_config(json(serialize_config(original)));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, original);
}

// An empty `error` marks a case that must succeed; `mode` and `base_url` are checked only then.
struct ReadCase {
    const char* name;
    std::string_view json;
    std::string_view mode;      // expected on success
    std::string_view base_url;  // expected on success
    std::string_view error;     // expected on failure
};

// Lets gtest print a failing case by its name instead of by its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ObjectFormTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ObjectFormTest, ReadsOrNamesTheFault) {
    const ReadCase& c = GetParam();
    auto read = read_config(json(c.json));
    if (c.error.empty()) {
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->mode, c.mode);
        EXPECT_EQ(read->base_url, c.base_url);
    } else {
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), c.error);
    }
}

// The case name is also the test's name. `1e3` is reported as `1000.0` and `-0.250` as `-0.25`. A
// repeated "mode" is refused even though the rest of the object is valid. Three array elements get
// a different wording from too few.
INSTANTIATE_TEST_SUITE_P(
    Backend, ObjectFormTest,
    ::testing::Values(
        ReadCase{"ObjectForm", R"({"mode":"api","baseUrl":"https://x"})", "api", "https://x", ""},
        ReadCase{"ObjectFormOtherMembersAnyOrder",
                 R"({"baseUrl":"b","other":[1,{"z":null}],"mode":"m"})", "m", "b", ""},
        ReadCase{"EmptyObject", R"({})", "", "", "missing field `mode`"},
        // "mode" is missed before "baseUrl" whatever is present.
        ReadCase{"ModeMissedFirst", R"({"baseUrl":"b"})", "", "", "missing field `mode`"},
        ReadCase{"BaseUrlMissing", R"({"mode":"api"})", "", "", "missing field `baseUrl`"},
        ReadCase{"ModeInteger", R"({"mode":5,"baseUrl":"b"})", "", "",
                 "invalid type: integer `5`, expected a string"},
        ReadCase{"BaseUrlNull", R"({"mode":"a","baseUrl":null})", "", "",
                 "invalid type: null, expected a string"},
        ReadCase{"ModeBoolean", R"({"mode":true})", "", "",
                 "invalid type: boolean `true`, expected a string"},
        ReadCase{"ModeNegative", R"({"mode":-2})", "", "",
                 "invalid type: integer `-2`, expected a string"},
        ReadCase{"ModeFloat", R"({"mode":1.5})", "", "",
                 "invalid type: floating point `1.5`, expected a string"},
        // A number is named by its value, not its text.
        ReadCase{"ModeExponent", R"({"mode":1e3})", "", "",
                 "invalid type: floating point `1000.0`, expected a string"},
        ReadCase{"ModeFloatTrailingZero", R"({"mode":-0.250})", "", "",
                 "invalid type: floating point `-0.25`, expected a string"},
        ReadCase{"ModeObject", R"({"mode":{}})", "", "", "invalid type: map, expected a string"},
        ReadCase{"DuplicateMode", R"({"mode":"a","mode":"b","baseUrl":"c"})", "", "",
                 "duplicate field `mode`"},
        ReadCase{"String", R"("api")", "", "",
                 R"(invalid type: string "api", expected struct Config)"},
        ReadCase{"Integer", R"(7)", "", "", "invalid type: integer `7`, expected struct Config"},
        // The array form, through the same entry point.
        ReadCase{"ArrayForm", R"(["api","https://x"])", "api", "https://x", ""},
        ReadCase{"EmptyArray", R"([])", "", "",
                 "invalid length 0, expected struct Config with 2 elements"},
        ReadCase{"ArrayOfOne", R"(["api"])", "", "",
                 "invalid length 1, expected struct Config with 2 elements"},
        ReadCase{"ArrayOfThree", R"(["api","b","c"])", "", "",
                 "invalid length 3, expected fewer elements in array"},
        ReadCase{"ArrayIntegerAddress", R"(["api",2])", "", "",
                 "invalid type: integer `2`, expected a string"}),
    vakr::testing::CaseName{});

// Each single-form reader refuses the other form and names only its kind ("sequence" or "map"),
// not its contents.
TEST(ConfigTest, EachFormRefusesTheOther) {
    EXPECT_EQ(deserialize_config(json(R"(["api","b"])")).error(),
              "invalid type: sequence, expected struct Config");
    EXPECT_EQ(deserialize_config_seq(json(R"({"mode":"api","baseUrl":"b"})")).error(),
              "invalid type: map, expected struct Config");
}

}  // namespace
}  // namespace vakr::backend
