#include "platform/environment.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "base/utf8.h"

namespace vakr::platform {
namespace {

// Set through the system's own block, as Windows sets COMPUTERNAME, not through the C runtime.
class SystemVariable {
  public:
    SystemVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        SetEnvironmentVariableW(name, value);
    }
    ~SystemVariable() { SetEnvironmentVariableW(name_, nullptr); }

  private:
    const wchar_t* name_;
};

TEST(EnvironmentVariable, ReadsTheSystemsBlockAsUtf8) {
    {
        // 文墨坊-PC: beyond any ANSI code page that the C runtime's copy would use.
        SystemVariable set(L"VAKR_TEST_NAME", L"\x6587\x58A8\x574A-PC");
        EXPECT_EQ(environment_variable("VAKR_TEST_NAME"), "文墨坊-PC");
    }
    EXPECT_EQ(environment_variable("VAKR_TEST_NAME"), std::nullopt);

    // Longer than a first guess at the buffer.
    const std::wstring long_value(5000, L'x');
    SystemVariable set(L"VAKR_TEST_LONG", long_value.c_str());
    EXPECT_EQ(environment_variable("VAKR_TEST_LONG"), std::string(5000, 'x'));
}

TEST(EnvironmentVariable, ALoneSurrogateIsNoValidText) {
    const wchar_t value[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    SystemVariable set(L"VAKR_TEST_SURROGATE", value);
    const auto read = environment_variable("VAKR_TEST_SURROGATE");
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(base::is_valid_utf8(*read));
}

}  // namespace
}  // namespace vakr::platform
