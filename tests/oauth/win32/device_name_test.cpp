#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "oauth/sign_in_helpers.h"

namespace vakr::oauth {
namespace {

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(HostDeviceName, AsksTheHostnameProgramWhenTheEnvironmentIsSilent) {
    // The system's hostname program prints the computer's name and a CR LF. Windows names are
    // case-insensitive, and hostname programs differ in the case they print (Wine's is upper).
    DeviceNameSources sources = system_device_name_sources();
    sources.environment = [](const char*) { return std::optional<std::string>(); };
    char name[256] = {};
    DWORD size = sizeof name - 1;
    ASSERT_TRUE(GetComputerNameExA(ComputerNameDnsHostname, name, &size)) << GetLastError();
    std::string expected(name, size);
    ASSERT_FALSE(expected.empty());
    if (expected.size() > 60)
        expected.resize(60);
    EXPECT_EQ(lower_case(host_device_name(sources)), lower_case(expected));
}

}  // namespace
}  // namespace vakr::oauth
