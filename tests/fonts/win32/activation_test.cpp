// Activation where Windows differs: a font file that another program holds open cannot be
// deleted.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "fonts/support/activation_fixture.h"
#include "fonts/support/store_fixture.h"
#include "support/win32/system_message.h"

namespace vakr::fonts {
namespace {

namespace fs = std::filesystem;
using namespace vakr::fonts::testing;

TEST_F(Activation, FontFileHeldOpenByAnotherProgram) {
    install("abc");
    const fs::path file = store.font_path("abc");
    // A program that reads the font without letting anyone delete it meanwhile.
    const HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    auto removed = store.remove("abc");
    CloseHandle(reader);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), std::string(kUndeletablePrefix) +
                                   vakr::testing::os_error_text_of(ERROR_SHARING_VIOLATION));
    // Unregistered all the same, and recorded so.
    EXPECT_FALSE(registry.is_registered(file));
    EXPECT_FALSE(store.journal().at("abc").registered);
    EXPECT_FALSE(journal_on_disk().at("abc").registered);
    EXPECT_FALSE(store.active_ids().contains("abc"));
    EXPECT_TRUE(fs::exists(file));

    // Once the program lets go, the next removal deletes the file without asking Windows.
    registry.clear_calls();
    ASSERT_TRUE(store.remove("abc"));
    EXPECT_TRUE(registry.calls().empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(journal_on_disk().empty());
}

}  // namespace
}  // namespace vakr::fonts
