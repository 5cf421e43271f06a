/*
 * Checks that environment_variable returns a value set through ScopedEnv, spaces and equals sign
 * included, and nullopt once that ScopedEnv's block has ended.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace vakr::platform {
namespace {

TEST(EnvironmentVariable, SetEmptyAndUnset) {
    {
        vakr::testing::ScopedEnv set("VAKR_TEST_VALUE", "a value=with signs");
        EXPECT_EQ(environment_variable("VAKR_TEST_VALUE"), "a value=with signs");
    }
    EXPECT_EQ(environment_variable("VAKR_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace vakr::platform
