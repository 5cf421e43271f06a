/*
 * Checks that starting a program, either capturing its output or detached, reports failure when
 * the program cannot be found.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace vakr::platform {
namespace {

TEST(StartingPrograms, FailsForAMissingProgram) {
    EXPECT_FALSE(run_and_capture("vakr-no-such-program", {}).has_value());
    EXPECT_FALSE(start_detached("vakr-no-such-program", {"x"}).has_value());
}

}  // namespace
}  // namespace vakr::platform
