#pragma once
// Readable names for the cases of a parameterised test. gtest names a case by its index, and
// CTest (gtest_discover_tests) lists it with gtest's print of the parameter, which for a struct
// is a dump of its bytes: pointers and stale string bytes, cut short, and different from one
// listing to the next. A case named by its own `name` member instead reads the same every time
// and says which case failed:
//
//   void PrintTo(const MyCase& c, std::ostream* out) { *out << vakr::testing::test_name(c.name); }
//   INSTANTIATE_TEST_SUITE_P(Suite, MyTest, ::testing::ValuesIn(cases), vakr::testing::CaseName{});

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vakr::testing {

// `text` as a test name: ASCII letters and digits are kept, every run of other bytes becomes
// one "_" (none at either end).
inline std::string test_name(std::string_view text) {
    std::string name;
    bool gap = false;
    for (const char c : text) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!kept) {
            gap = !name.empty();
            continue;
        }
        if (gap)
            name += '_';
        gap = false;
        name += c;
    }
    return name;
}

// The name generator for a case type with a `name` member.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return test_name(info.param.name);
    }
};

}  // namespace vakr::testing
