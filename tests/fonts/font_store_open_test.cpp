/*
 * Tests FontStore opening and journal saving in temporary folders with a fake font registry.
 * Opening takes a lock through an empty manager.lock file. The lock refuses a second open in the
 * same process and in a child process until the FontStore holding it is destroyed. Open reads
 * journal.json under a 100,000-byte limit and strict record rules, refuses symbolic links, and
 * deletes a plain leftover journal.tmp. save_journal writes journal.tmp and renames it over
 * journal.json. FontStoreTestAccess gives the tests write access to the private journal and active
 * set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fonts/font_store.h"
#include "fonts/support/font_store_access.h"
#include "fonts/support/store_fixture.h"
#include "platform/fake/fake_font_registry.h"
#include "platform/process.h"
#include "support/arguments.h"
#include "support/current_folder.h"
#include "support/links.h"
#include "support/sparse_file.h"
#include "support/system_errors.h"
#include "support/temp_dir.h"

namespace vakr::fonts {
namespace {

namespace fs = std::filesystem;
using namespace vakr::fonts::testing;
using vakr::testing::make_symbolic_link;
using vakr::testing::read_file;
using vakr::testing::TempDir;
using vakr::testing::write_file;

// Opens the store in another process: 0 opened, 2 refused as a second instance, 1 otherwise.
int open_in_child(const fs::path& root) {
    // The helper binary named by VAKR_FONTS_CHILD gets "open" and the root as UTF-8; a failed
    // launch is reported as a test failure here.
    auto run = platform::run_and_capture(VAKR_FONTS_CHILD, {"open", vakr::testing::utf8_of(root)});
    EXPECT_TRUE(run) << run.error();
    // -1 covers both a failed launch and a child that gave no exit code, so it never matches the
    // 0, 1 or 2 the tests expect.
    return run && run->exited ? run->exit_code : -1;
}

TEST(FontStoreOpen, SecondInstanceIsRefusedUntilTheFirstIsGone) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    const fs::path root = dir / "managed-fonts";
    std::optional<FontStore> first = open_store(root, registry);

    // An in-process second open does not wait for the lock; it returns kAlreadyOpen at once.
    auto second = FontStore::open(root, registry);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kAlreadyOpen);
    EXPECT_EQ(open_in_child(root), 2);

    // Moving the store keeps the lock.
    std::optional<FontStore> moved = std::move(*first);
    // Destroying the emptied moved-from store does not release the lock, so the child is still
    // refused with 2.
    first.reset();
    EXPECT_EQ(open_in_child(root), 2);

    // Destroying the moved-to owner releases the lock: the child then opens and exits with 0, and
    // an open here also succeeds afterwards.
    moved.reset();
    EXPECT_EQ(open_in_child(root), 0);
    EXPECT_TRUE(FontStore::open(root, registry));
}

TEST(FontStoreOpen, CreatesMissingFolders) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    // Two missing folders sit above the root, and open creates all of them.
    const fs::path root = dir / "a" / "b" / "managed-fonts";
    FontStore store = open_store(root, registry);
    EXPECT_EQ(store.root, root);
    EXPECT_TRUE(fs::is_regular_file(root / "manager.lock"));
    EXPECT_EQ(fs::file_size(root / "manager.lock"), 0u);
    // An open alone does not write a journal; journal.json first appears with a save.
    EXPECT_FALSE(fs::exists(root / "journal.json"));
    EXPECT_TRUE(store.journal().empty());
    EXPECT_TRUE(store.active_ids().empty());
    EXPECT_TRUE(store.families().empty());
}

TEST(FontStoreOpen, RootIsKeptAsGiven) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    // The process current folder is dir for this scope, so the relative root resolves inside it.
    vakr::testing::ScopedCurrentFolder current(dir.path());
    const fs::path relative = fs::path("x") / ".." / "store";
    FontStore store = open_store(relative, registry);
    // The root stays as passed, relative and with "..", yet the lock file lands at dir/store.
    EXPECT_EQ(store.root, relative);
    EXPECT_TRUE(fs::is_regular_file(dir / "store" / "manager.lock"));
}

TEST(FontStoreOpen, JournalOnDisk) {
    // A 64-character digest value for the records case.
    const std::string d(64, 'e');
    std::string exact = R"({"a":{"registered":true,"pad":")";
    // The padding is 100,000 minus the prefix minus 3 bytes, the 3 being the closing `"}}`, so the
    // text totals exactly 100,000 bytes.
    exact += std::string(100'000 - exact.size() - 3, 'p') + "\"}}";
    ASSERT_EQ(exact.size(), 100'000u);
    std::string over = exact;
    // One more 'p' before the closing three bytes makes 100,001 bytes, one past the limit.
    over.insert(over.size() - 3, "p");
    // An ignored member nested as deep as the size limit allows is skipped, not refused.
    const std::string head = R"({"a":{"registered":true,"deep":)";
    // Each nesting level costs two bytes and the closing "}}" two more; the head is 31 bytes, so
    // levels = (100,000 - 31 - 2) / 2 = 49,983, giving 99,999 bytes.
    const std::size_t levels = (100'000 - head.size() - 2) / 2;
    const std::string deep = head + std::string(levels, '[') + std::string(levels, ']') + "}}";
    ASSERT_LE(deep.size(), 100'000u);

    struct Case {
        const char* name;
        std::string text;
        std::optional<Journal> journal;  // none: `error`
        std::string error;
    };
    // A record is an object with exactly one registered member and an optional sha256, or an array
    // such as [true]; both forms with no digest read as an empty sha256. Even 100,001 bytes of '{'
    // report the size error rather than damage, so size is judged before the text is parsed.
    const Case cases[] = {
        {"empty object", "{}", Journal{}, ""},
        {"records", R"({"b":{"registered":false,"sha256":")" + d + R"("},"a":[true]})",
         Journal{{"a", {true, ""}}, {"b", {false, d}}}, ""},
        {"exactly 100,000 bytes", exact, Journal{{"a", {true, ""}}}, ""},
        {"deeply nested extra member", deep, Journal{{"a", {true, ""}}}, ""},
        {"100,001 bytes", over, std::nullopt, "復原記錄過大"},
        {"100,001 bytes of rubbish", std::string(100'001, '{'), std::nullopt, "復原記錄過大"},
        {"empty file", "", std::nullopt, kDamaged},
        {"byte order mark", "\xEF\xBB\xBF{}", std::nullopt, kDamaged},
        {"no registered", R"({"a":{"sha256":"x"}})", std::nullopt, kDamaged},
        {"registered twice", R"({"a":{"registered":true,"registered":true}})", std::nullopt,
         kDamaged},
        {"trailing rubbish", "{}}", std::nullopt, kDamaged},
        {"id with a space", R"({"a b":{"registered":true}})", std::nullopt,
         "復原記錄包含無效字體 ID"},
        {"id with a path", R"({"../x":{"registered":false}})", std::nullopt,
         "復原記錄包含無效字體 ID"},
        {"id of 65 bytes", "{\"" + std::string(65, 'i') + "\":[false]}", std::nullopt,
         "復原記錄包含無效字體 ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder and registry, so no lock or journal carries over from the
        // previous case.
        TempDir dir;
        platform::FakeFontRegistry registry;
        write_file(dir / "journal.json", c.text);
        auto store = FontStore::open(dir.path(), registry);
        if (c.journal) {
            ASSERT_TRUE(store) << store.error();
            EXPECT_EQ(store->journal(), *c.journal);
            // Loading journal records makes no font active.
            EXPECT_TRUE(store->active_ids().empty());
        } else {
            ASSERT_FALSE(store);
            EXPECT_EQ(store.error(), c.error);
            // Never repaired or removed.
            EXPECT_EQ(read_file(dir / "journal.json"), c.text);
        }
        // A failed open releases the lock: the child then fails on the journal (1), not on
        // the lock (2).
        EXPECT_EQ(open_in_child(dir.path()), c.journal ? 2 : 1);
    }
}

// A journal that claims a huge length (a sparse file) is refused as too large, after reading no
// more than the limit; the file is left as it was.
TEST(FontStoreOpen, HugeSparseJournalIsTooLargeAndUntouched) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    // The file claims one tebibyte without taking that space on disk.
    ASSERT_TRUE(vakr::testing::make_sparse_file(dir / "journal.json", vakr::testing::kOneTebibyte));
    auto store = FontStore::open(dir.path(), registry);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "復原記錄過大");
    EXPECT_EQ(fs::file_size(dir / "journal.json"), vakr::testing::kOneTebibyte);
    // The failed open released the lock, so the child reaches the same journal error and exits
    // with 1.
    EXPECT_EQ(open_in_child(dir.path()), 1);
}

TEST(FontStoreOpen, UnreadableJournalIsAStorageError) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    // A folder named journal.json cannot be read as a file; the OS error becomes kStoragePrefix
    // plus the platform's message, not a damaged-journal error.
    fs::create_directory(dir / "journal.json");
    auto store = FontStore::open(dir.path(), registry);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(),
              std::string(kStoragePrefix) + vakr::testing::folder_in_place_of_file_error());
}

TEST(FontStoreOpen, LinksAreRefusedAndNothingIsWrittenThroughThem) {
    // A non-null reason means symbolic links cannot be made here.
    if (const char* why = vakr::testing::links_unavailable())
        GTEST_SKIP() << why;
    // The empty name makes the root itself a link to a folder; the other names put a dangling link
    // inside a real root.
    for (const char* name : {"", "manager.lock", "journal.json"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        platform::FakeFontRegistry registry;
        const fs::path root = dir / "store";
        const fs::path target = dir / "target";
        if (*name == '\0') {
            fs::create_directory(target);
            ASSERT_TRUE(make_symbolic_link(target, root, true));
        } else {
            fs::create_directory(root);
            // dangling: any write would create it
            ASSERT_TRUE(make_symbolic_link(target, root / name));
        }
        auto store = FontStore::open(root, registry);
        ASSERT_FALSE(store);
        // The refusal comes before any write: no lock is created in the linked folder, and no
        // dangling target is created.
        EXPECT_EQ(store.error(), kSymlink);
        if (*name == '\0') {
            EXPECT_TRUE(fs::is_empty(target));
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

TEST(FontStoreSave, WritesTheJournalExactly) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    FontStore store = open_store(dir.path(), registry);
    ASSERT_TRUE(store.save_journal());
    // An empty journal is saved as "{}".
    EXPECT_EQ(read_file(dir / "journal.json"), "{}");
    // Inserting "b" before "a" shows that the output is sorted by id, not by insertion order.
    vakr::fonts::FontStoreTestAccess::journal(store)["b"] = {false, "2"};
    vakr::fonts::FontStoreTestAccess::journal(store)["a"] = {true, "1"};
    ASSERT_TRUE(store.save_journal());
    // Compact JSON, with the members in the order registered, then sha256.
    EXPECT_EQ(read_file(dir / "journal.json"),
              R"({"a":{"registered":true,"sha256":"1"},"b":{"registered":false,"sha256":"2"}})");
    // journal.tmp is the staging file; after a successful save it no longer exists.
    EXPECT_FALSE(fs::exists(dir / "journal.tmp"));
}

TEST(FontStoreSave, ExtraMembersAreGoneAfterTheNextSave) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    // The extra member "note" and the out-of-order members are accepted on open.
    write_file(dir / "journal.json", R"({"a":{"sha256":"s","registered":true,"note":[1,{}]}})");
    {
        FontStore store = open_store(dir.path(), registry);
        ASSERT_TRUE(store.save_journal());
    }
    // A save writes only registered and sha256, in fixed order.
    EXPECT_EQ(read_file(dir / "journal.json"), R"({"a":{"registered":true,"sha256":"s"}})");
}

TEST(FontStoreSave, FailedRenameKeepsTheOldJournal) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    write_file(dir / "journal.json", "{}");
    FontStore store = open_store(dir.path(), registry);
    // A non-empty folder in the journal's place cannot be renamed over.
    fs::remove(dir / "journal.json");
    fs::create_directories(dir / "journal.json" / "x");
    vakr::fonts::FontStoreTestAccess::journal(store)["a"] = {true, "1"};
    auto saved = store.save_journal();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with(kStoragePrefix)) << saved.error();
    // The staging file holds the new text after the failed rename.
    EXPECT_EQ(read_file(dir / "journal.tmp"), R"({"a":{"registered":true,"sha256":"1"}})");
    EXPECT_EQ(store.journal().size(), 1u);  // memory is the caller's to undo

    // The next open reads journal.json and ignores the staging file.
    fs::remove_all(dir / "journal.json");
    write_file(dir / "journal.json", R"({"old":[false]})");
    // Moving the store into an optional and resetting it releases the lock, so this process can
    // open again.
    std::optional<FontStore> gone = std::move(store);
    gone.reset();
    FontStore reopened = open_store(dir.path(), registry);
    // The array form with false reads as unregistered with an empty digest.
    EXPECT_EQ(reopened.journal(), (Journal{{"old", {false, ""}}}));
}

// A staging copy left by an earlier run is never read, and the open that takes the lock
// deletes it; one that is a link is left alone (the next save refuses it).
TEST(FontStoreOpen, DeletesALeftoverStagingFileButNotALink) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    write_file(dir / "journal.json", R"({"a":[false]})");
    write_file(dir / "journal.tmp", R"({"a":[false],"b":[true]})");
    {
        FontStore store = open_store(dir.path(), registry);
        // Record "b" exists only in journal.tmp and is not loaded.
        EXPECT_EQ(store.journal(), (Journal{{"a", {false, ""}}}));
        EXPECT_FALSE(fs::exists(dir / "journal.tmp"));
    }
    // The rest needs symbolic links.
    if (const char* why = vakr::testing::links_unavailable())
        GTEST_SKIP() << why;
    write_file(dir / "target", "untouched");
    ASSERT_TRUE(make_symbolic_link(dir / "target", dir / "journal.tmp"));
    // A linked journal.tmp does not make the open fail.
    FontStore store = open_store(dir.path(), registry);
    EXPECT_TRUE(fs::is_symlink(dir / "journal.tmp"));
    EXPECT_EQ(read_file(dir / "target"), "untouched");
}

TEST(FontStoreSave, LinkedStagingOrJournalIsRefused) {
    if (const char* why = vakr::testing::links_unavailable())
        GTEST_SKIP() << why;
    for (const char* name : {"journal.tmp", "journal.json"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        platform::FakeFontRegistry registry;
        // The root is a subfolder, so the link target lies outside the store.
        FontStore store = open_store(dir / "store", registry);
        write_file(dir / "target", "untouched");
        ASSERT_TRUE(make_symbolic_link(dir / "target", dir / "store" / name));
        vakr::fonts::FontStoreTestAccess::journal(store)["a"] = {true, "1"};
        auto saved = store.save_journal();
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), kSymlink);
        // Nothing was written through the link, and the link is still in place.
        EXPECT_EQ(read_file(dir / "target"), "untouched");
        EXPECT_TRUE(fs::is_symlink(dir / "store" / name));
    }
}

TEST(FontStoreSave, OversizedJournalIsRefusedAtTheNextOpen) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    {
        FontStore store = open_store(dir.path(), registry);
        // Each record is `"font-N":{"registered":true,"sha256":"<64 a>"}` plus a comma, over 100
        // bytes, so 1,000 records exceed 100,000 bytes.
        for (int i = 0; i < 1000; ++i)
            vakr::fonts::FontStoreTestAccess::journal(store)["font-" + std::to_string(i)] = {
                true, std::string(64, 'a')};
        // Saving has no size limit; only the next open refuses the result.
        ASSERT_TRUE(store.save_journal());
    }
    ASSERT_GT(fs::file_size(dir / "journal.json"), 100'000u);
    auto reopened = FontStore::open(dir.path(), registry);
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error(), "復原記錄過大");
}

TEST(FontStore, InactiveJournalIds) {
    TempDir dir;
    platform::FakeFontRegistry registry;
    FontStore store = open_store(dir.path(), registry);
    EXPECT_TRUE(store.inactive_journal_ids().empty());
    // The registered flag plays no part: the false "a" and the true "b" and "c" are all listed.
    vakr::fonts::FontStoreTestAccess::journal(store) = {
        {"c", {true, ""}}, {"a", {false, ""}}, {"b", {true, ""}}};
    // Ids come back sorted, not in insertion order.
    EXPECT_EQ(store.inactive_journal_ids(), (std::vector<std::string>{"a", "b", "c"}));
    vakr::fonts::FontStoreTestAccess::active_ids(store) = {"b"};
    // Ids in the active set are left out.
    EXPECT_EQ(store.inactive_journal_ids(), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace vakr::fonts
