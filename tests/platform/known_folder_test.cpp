// The program's folder under the user's local application data.

#include <gtest/gtest.h>

#include "platform/known_folder.h"

namespace vakr::platform {
namespace {

TEST(KnownFolder, IdentifierMustBeOneFolderName) {
    for (const char* bad : {"", "a/b", "..", "."}) {
        EXPECT_FALSE(local_app_data_folder(bad)) << bad;
    }
}

}  // namespace
}  // namespace vakr::platform
