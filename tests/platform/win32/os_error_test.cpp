/*
 * Checks that os_error_text renders a Windows error code as the system's message for it, followed
 * by the code. os_error and last_os_error must carry that same text, the code and a not_found
 * flag. Expected texts come from the helpers system_message and os_error_text_of, so the tests pin
 * the layout and the trimming of the line end, not the wording.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/win32/system_message.h"

namespace vakr::platform {
namespace {

using vakr::testing::os_error_text_of;
using vakr::testing::system_message;

TEST(OsErrorText, SystemMessageThenCode) {
    struct Case {
        DWORD code;
        // True only for the two not-found codes; access, sharing, lock, already-exists, directory
        // and disk-full errors must leave it false.
        bool not_found;
    };
    for (const Case c : {Case{ERROR_FILE_NOT_FOUND, true}, Case{ERROR_PATH_NOT_FOUND, true},
                         Case{ERROR_ACCESS_DENIED, false}, Case{ERROR_SHARING_VIOLATION, false},
                         Case{ERROR_LOCK_VIOLATION, false}, Case{ERROR_ALREADY_EXISTS, false},
                         Case{ERROR_DIRECTORY, false}, Case{ERROR_DISK_FULL, false}}) {
        SCOPED_TRACE(c.code);
        // An empty message would make the comparison exercise the unknown-code form instead, so
        // its presence is asserted first.
        ASSERT_FALSE(system_message(c.code).empty());
        const std::string expected = os_error_text_of(c.code);
        EXPECT_EQ(os_error_text(static_cast<int>(c.code)), expected);
        const OsError error = os_error(static_cast<int>(c.code));
        EXPECT_EQ(error.code, static_cast<int>(c.code));
        EXPECT_EQ(error.not_found, c.not_found);
        EXPECT_EQ(error.text, expected);
    }
}

TEST(OsErrorText, LineEndOfTheMessageIsDropped) {
    wchar_t raw[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ERROR_ACCESS_DENIED, 0, raw, 512, nullptr);
    ASSERT_GE(length, 2u);
    // Proves that the raw message really ends in CR LF, so the check on the cleaned text below
    // tests something.
    ASSERT_EQ(std::wstring(raw + length - 2, 2), L"\r\n");  // as the system gives it
    const std::string text = os_error_text(ERROR_ACCESS_DENIED);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // ERROR_ACCESS_DENIED is 5, which gives the suffix " (os error 5)" after the trimmed message.
    EXPECT_EQ(text, system_message(ERROR_ACCESS_DENIED) + " (os error 5)");
}

TEST(OsErrorText, CodeWithoutAMessage) {
    const int unknown = 0x2FFFFFFF;
    ASSERT_TRUE(system_message(unknown).empty());
    // With no message, the text falls back to "Unknown error" with the same code suffix.
    EXPECT_EQ(os_error_text(unknown), "Unknown error (os error " + std::to_string(unknown) + ")");
}

TEST(OsErrorText, LastErrorReadsTheThreadsLastError) {
    // Set right before the call, since another system call in between could overwrite the thread's
    // last error.
    SetLastError(ERROR_SHARING_VIOLATION);
    const OsError error = last_os_error();
    EXPECT_EQ(error.code, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(error.text, os_error_text_of(ERROR_SHARING_VIOLATION));
}

}  // namespace
}  // namespace vakr::platform
