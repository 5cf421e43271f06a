/*
 * Checks that an OS error code becomes the system's own message followed by "(os error N)", and
 * that of the codes tried only ENOENT and ENOTDIR count as not found.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vakr::platform {
namespace {

TEST(OsErrorText, SystemMessageThenCode) {
    struct Case {
        int code;
        bool not_found;
    };
    for (const Case c : {Case{ENOENT, true}, Case{ENOTDIR, true}, Case{EACCES, false},
                         Case{EISDIR, false}, Case{ELOOP, false}}) {
        SCOPED_TRACE(c.code);
        const std::string expected =
            std::string(std::strerror(c.code)) + " (os error " + std::to_string(c.code) + ")";
        EXPECT_EQ(os_error_text(c.code), expected);
        const OsError error = os_error(c.code);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.not_found, c.not_found);
        EXPECT_EQ(error.text, expected);
    }
}

TEST(OsErrorText, LastErrorReadsErrno) {
    // errno is set right before the call, since any library call in between could overwrite it.
    errno = EEXIST;
    EXPECT_EQ(last_os_error().code, EEXIST);
}

}  // namespace
}  // namespace vakr::platform
