#pragma once
// The fixture of the activation tests: a store opened on a recording registry, and the helpers
// that set up what an earlier run or a failing disk would have left.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "fonts/font_store.h"
#include "fonts/journal.h"
#include "fonts/support/font_store_access.h"
#include "fonts/support/store_fixture.h"
#include "platform/fake/fake_font_registry.h"
#include "support/temp_dir.h"

namespace vakr::fonts::testing {

inline constexpr const char* kUndeletablePrefix = "字體已停用，但檔案仍待清理：";

class Activation : public ::testing::Test {
  protected:
    Activation() : store(open_store(dir / "managed-fonts", registry)) {}

    Journal journal_on_disk() const {
        const std::filesystem::path path = store.root / "journal.json";
        if (!std::filesystem::exists(path))
            return {};
        return parse_journal(vakr::testing::read_file(path)).value();
    }

    // Installs a font of that family or fails the test.
    void install(const std::string& id, std::u16string_view family = u"Fam") {
        const std::string data = font_of_family(family);
        ASSERT_TRUE(store.install(id, data, digest(data)));
    }

    // A record left by an earlier run, with its file.
    void leftover(const std::string& id, bool registered) {
        vakr::fonts::FontStoreTestAccess::journal(store)[id] = {registered, digest("old")};
        ASSERT_TRUE(store.save_journal());
        vakr::testing::write_file(store.font_path(id), "old font");
    }

    // Makes every later journal save fail.
    void break_saves() { std::filesystem::create_directories(store.root / "journal.tmp" / "x"); }
    void mend_saves() { std::filesystem::remove_all(store.root / "journal.tmp"); }

    vakr::testing::TempDir dir;
    platform::FakeFontRegistry registry;
    FontStore store;
};

}  // namespace vakr::fonts::testing
