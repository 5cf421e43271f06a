/*
 * Checks that host_device_name falls back to the host name, cut to 60 characters, or to a fixed
 * label, when the environment lookup yields nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "oauth/sign_in_helpers.h"

namespace vakr::oauth {
namespace {

TEST(HostDeviceName, AsksTheHostnameProgramWhenTheEnvironmentIsSilent) {
    DeviceNameSources sources = system_device_name_sources();
    sources.environment = [](const char*) { return std::optional<std::string>(); };
    char name[256] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte as a terminator even if the
    // name is cut.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    std::string expected(name);
    if (expected.size() > 60)
        expected.resize(60);
    if (expected.empty())
        expected = "VAKR windows";
    EXPECT_EQ(host_device_name(sources), expected);
}

}  // namespace
}  // namespace vakr::oauth
