/*
 * Tests free fonts: validate_free_fonts checks each record's field limits and the list's size and
 * unique ids. FreeFontStore wraps a FontStore with a catalogue set by set_free_fonts and an
 * activated map. Activation checks that the id is in the catalogue and that the file's size and
 * digest match. It then writes LICENSE and SOURCE notice files, registers the font through the
 * fake registry and records it in the journal. A new version is removed before it is added.
 * Listing shows catalogue entries first, then activated fonts the catalogue no longer has.
 */
#include "fonts/free_font_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fonts/support/font_store_access.h"
#include "fonts/support/store_fixture.h"
#include "platform/fake/fake_font_registry.h"
#include "support/free_font_record.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace vakr::fonts {
namespace {

namespace fs = std::filesystem;
using namespace vakr::fonts::testing;
using vakr::testing::read_file;
using vakr::testing::TempDir;
using Kind = platform::FakeFontRegistry::CallKind;

// The two error messages validate_free_fonts returns for a bad record and for an oversized list.
constexpr const char* kInvalidList = "免費字體目錄無效";
constexpr const char* kTooLarge = "免費字體目錄過大";

// A record that passes every limit; its file is `font_of_family(family)`.
FreeFont free_font(const std::string& id, std::u16string_view family = u"Free Family") {
    return vakr::testing::free_font_record(id, font_of_family(family));
}

// Each case edits only the second of two valid records, so the result rests on that one field.
TEST(ValidateFreeFonts, MemberLimits) {
    using Edit = std::function<void(FreeFont&)>;
    // text sets a FreeFont string member to `size` copies of 'x'; info sets a FontInfo member to
    // the given value.
    const auto text = [](std::string FreeFont::*member, std::size_t size) -> Edit {
        return [=](FreeFont& f) { f.*member = std::string(size, 'x'); };
    };
    const auto info = [](std::string FontInfo::*member, std::string value) -> Edit {
        return [=](FreeFont& f) { f.info.*member = value; };
    };
    // 400 copies of a three-byte UTF-8 character make 1,200 bytes, which the case names count as
    // 400.
    std::string chinese_1200;
    for (int i = 0; i < 400; ++i)
        chinese_1200 += "字";
    struct Case {
        const char* name;
        Edit edit;
        bool valid;
    };
    // Per these cases: an id is "free-" in lower case plus letters, digits, '_' or '-'. familyId
    // needs the "free-" prefix and at most 80 bytes. sha256 is 64 hex digits in either case. bytes
    // runs from 12 to 33,554,432, and weight from 1 to 1000.
    const Case cases[] = {
        {"as made", [](FreeFont&) {}, true},
        {"id free-", info(&FontInfo::id, "free-"), true},
        {"id free-A_b-9", info(&FontInfo::id, "free-A_b-9"), true},
        {"id Free-a", info(&FontInfo::id, "Free-a"), false},
        {"id free", info(&FontInfo::id, "free"), false},
        {"id with a dot", info(&FontInfo::id, "free-a.b"), false},
        {"familyId free- and spaces", info(&FontInfo::family_id, "free-   "), true},
        {"familyId empty", info(&FontInfo::family_id, ""), false},
        {"familyId free", info(&FontInfo::family_id, "free"), false},
        {"familyId other prefix", info(&FontInfo::family_id, "paid-abc"), false},
        {"familyId 80 bytes", info(&FontInfo::family_id, "free-" + std::string(75, 'f')), true},
        {"familyId 81 bytes", info(&FontInfo::family_id, "free-" + std::string(76, 'f')), false},
        {"name empty", info(&FontInfo::name, ""), false},
        {"name 200", info(&FontInfo::name, std::string(200, 'n')), true},
        {"name 201", info(&FontInfo::name, std::string(201, 'n')), false},
        {"family empty", info(&FontInfo::family, ""), true},
        {"family 201", info(&FontInfo::family, std::string(201, 'n')), false},
        {"familyName 201", info(&FontInfo::family_name, std::string(201, 'n')), false},
        {"styleName 100", info(&FontInfo::style_name, std::string(100, 'n')), true},
        {"styleName 101", info(&FontInfo::style_name, std::string(101, 'n')), false},
        {"category 81", info(&FontInfo::category, std::string(81, 'n')), false},
        {"description 400 Chinese", info(&FontInfo::description, chinese_1200), true},
        {"description 401 Chinese", info(&FontInfo::description, chinese_1200 + "字"), false},
        {"specimen 400", info(&FontInfo::specimen, std::string(400, 's')), true},
        {"specimen 401", info(&FontInfo::specimen, std::string(401, 's')), false},
        {"version 81", text(&FreeFont::version, 81), false},
        {"version empty", text(&FreeFont::version, 0), true},
        {"author 1000", text(&FreeFont::author, 1000), true},
        {"author 1001", text(&FreeFont::author, 1001), false},
        {"license empty", text(&FreeFont::license, 0), false},
        {"license 81", text(&FreeFont::license, 81), false},
        {"licenseText empty", text(&FreeFont::license_text, 0), false},
        {"licenseText 65536", text(&FreeFont::license_text, 65536), true},
        {"licenseText 65537", text(&FreeFont::license_text, 65537), false},
        {"sourceText empty", text(&FreeFont::source_text, 0), false},
        {"sourceText 65537", text(&FreeFont::source_text, 65537), false},
        {"sha256 upper case", [](FreeFont& f) { f.sha256 = std::string(64, 'A'); }, true},
        {"sha256 63", [](FreeFont& f) { f.sha256 = std::string(63, 'a'); }, false},
        {"sha256 65", [](FreeFont& f) { f.sha256 = std::string(65, 'a'); }, false},
        {"sha256 not hex", [](FreeFont& f) { f.sha256 = std::string(63, 'a') + "g"; }, false},
        {"bytes 11", [](FreeFont& f) { f.bytes = 11; }, false},
        {"bytes 12", [](FreeFont& f) { f.bytes = 12; }, true},
        {"bytes 32 MiB", [](FreeFont& f) { f.bytes = 33'554'432; }, true},
        {"bytes 32 MiB + 1", [](FreeFont& f) { f.bytes = 33'554'433; }, false},
        {"weight 0", [](FreeFont& f) { f.weight = 0; }, false},
        {"weight 1", [](FreeFont& f) { f.weight = 1; }, true},
        {"weight 1000", [](FreeFont& f) { f.weight = 1000; }, true},
        {"weight 1001", [](FreeFont& f) { f.weight = 1001; }, false},
        {"demo", [](FreeFont& f) { f.info.demo = true; }, true},
    };
    for (const Case& c : cases) {
        // A fresh pair for each case, so no edit carries over.
        std::vector<FreeFont> list = {free_font("free-first"), free_font("free-x")};
        c.edit(list[1]);
        auto valid = validate_free_fonts(list);
        EXPECT_EQ(valid.has_value(), c.valid) << c.name;
        // The message is checked only when both the case and the result are failures; a wrong
        // success is already reported above.
        if (!c.valid && !valid) {
            EXPECT_EQ(valid.error(), kInvalidList) << c.name;
        }
    }
}

TEST(ValidateFreeFonts, ListRules) {
    EXPECT_TRUE(validate_free_fonts({}));
    std::vector<FreeFont> list;
    // 500 records are accepted; the 501st makes the list too large.
    for (int i = 0; i < 500; ++i)
        list.push_back(free_font("free-" + std::to_string(i)));
    EXPECT_TRUE(validate_free_fonts(list));
    list.push_back(free_font("free-500"));
    EXPECT_EQ(validate_free_fonts(list).error(), kTooLarge);
    for (auto& f : list)
        f.info.id = "bad";  // the size is tested first
    EXPECT_EQ(validate_free_fonts(list).error(), kTooLarge);

    // Duplicate ids are refused even when they are not adjacent.
    const std::vector<FreeFont> duplicate = {free_font("free-a"), free_font("free-b"),
                                             free_font("free-a")};
    EXPECT_EQ(validate_free_fonts(duplicate).error(), kInvalidList);
}

class FreeStore : public ::testing::Test {
  protected:
    // dir and registry are declared before free, so they are built before the store opens and
    // destroyed after it.
    FreeStore() : free(open_store(dir / "free-fonts", registry)) {}

    // Replaces the catalogue and stops the test at once if it is refused.
    void list(std::vector<FreeFont> fonts) { ASSERT_TRUE(free.set_free_fonts(std::move(fonts))); }

    Status activate(const std::string& id, std::u16string_view family = u"Free Family") {
        return free.install_free_font(id, font_of_family(family));
    }

    std::string notice(const std::string& id, const char* kind) {
        // Notices live at root/<id>.<kind>.txt, where kind is "LICENSE" or "SOURCE".
        return read_file(free.store.root / (id + "." + kind + ".txt"));
    }

    TempDir dir;
    platform::FakeFontRegistry registry;
    FreeFontStore free;
};

TEST_F(FreeStore, SetFreeFontsKeepsTheOldListOnFailure) {
    list({free_font("free-a")});
    std::vector<FreeFont> bad = {free_font("free-b"), free_font("nope")};
    // A refused list leaves the previous catalogue in place.
    EXPECT_EQ(free.set_free_fonts(bad).error(), kInvalidList);
    ASSERT_EQ(free.free_catalogue.size(), 1u);
    EXPECT_EQ(free.free_catalogue[0].info.id, "free-a");
    // An empty list is accepted and clears the catalogue.
    list({});
    EXPECT_TRUE(free.free_catalogue.empty());
}

TEST_F(FreeStore, ActivationWritesNoticesAndInstalls) {
    FreeFont font = free_font("free-a");
    font.license_text = "授權\r\n全文";
    font.source_text = "來源";
    list({font});
    ASSERT_TRUE(activate("free-a"));
    // Notice text is written byte for byte, line endings included.
    EXPECT_EQ(notice("free-a", "LICENSE"), "授權\r\n全文");
    EXPECT_EQ(notice("free-a", "SOURCE"), "來源");
    EXPECT_TRUE(free.store.active_ids().contains("free-a"));
    // activated keeps the catalogue record, and the journal holds its digest.
    EXPECT_EQ(free.activated.at("free-a"), font);
    EXPECT_TRUE(free.store.journal_entry_matches("free-a", font.sha256));

    const auto entries = free.list_free_fonts();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].font.info.family, "Free Family");  // read from the file
    EXPECT_TRUE(entries[0].free);
    EXPECT_TRUE(entries[0].active);
    EXPECT_TRUE(entries[0].available);
    EXPECT_FALSE(entries[0].update_available);
}

TEST_F(FreeStore, ActivationRefusals) {
    // An upper-case digest passes validation but fails the check at activation.
    FreeFont upper = free_font("free-upper");
    for (char& c : upper.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FreeFont short_size = free_font("free-size");
    // The catalogue size is one byte short of the real file.
    short_size.bytes -= 1;
    list({upper, short_size});
    struct Case {
        std::string id;
        std::string error;
    };
    // A missing id, a size mismatch and a digest mismatch are each refused before any notice,
    // journal record or registry call.
    for (const Case& c : {Case{"free-missing", "免費字體暫未提供，請重新整理字體庫"},
                          Case{"free-size", "免費字體大小不符"},
                          Case{"free-upper", "字體大小或 SHA-256 驗證失敗"}}) {
        auto result = activate(c.id);
        ASSERT_FALSE(result) << c.id;
        EXPECT_EQ(result.error(), c.error) << c.id;
        EXPECT_FALSE(fs::exists(free.store.root / (c.id + ".LICENSE.txt"))) << c.id;
    }
    EXPECT_TRUE(free.store.journal().empty());
    EXPECT_TRUE(free.activated.empty());
    EXPECT_TRUE(registry.calls().empty());
}

TEST_F(FreeStore, SameVersionAgainRewritesOnlyTheNotices) {
    FreeFont font = free_font("free-a");
    list({font});
    ASSERT_TRUE(activate("free-a"));
    font.license_text = "new licence";
    font.author = "New author";
    list({font});
    registry.clear_calls();
    const auto journal = fs::last_write_time(free.store.root / "journal.json");
    // The same digest again skips the registry and leaves the journal file unwritten, yet the
    // notices and the activated record follow the new catalogue.
    ASSERT_TRUE(activate("free-a"));
    EXPECT_TRUE(registry.calls().empty());
    EXPECT_EQ(fs::last_write_time(free.store.root / "journal.json"), journal);
    EXPECT_EQ(notice("free-a", "LICENSE"), "new licence");
    EXPECT_EQ(free.activated.at("free-a").author, "New author");
}

TEST_F(FreeStore, NewVersionReplacesTheOldOne) {
    list({free_font("free-a", u"Old")});
    ASSERT_TRUE(activate("free-a", u"Old"));
    const FreeFont updated = free_font("free-a", u"New");
    list({updated});
    const auto entries = free.list_free_fonts();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].available);
    // The catalogue digest differs from the activated one, so an update is offered while the
    // listed family still comes from the installed file.
    EXPECT_TRUE(entries[0].update_available);
    EXPECT_EQ(entries[0].font.info.family, "Old");

    registry.clear_calls();
    ASSERT_TRUE(activate("free-a", u"New"));
    const fs::path file = free.store.font_path("free-a");
    // A replacement removes and then adds the same font_path, with a broadcast after each step.
    EXPECT_EQ(registry.calls(),
              (std::vector<platform::FakeFontRegistry::Call>{{Kind::remove, file},
                                                             {Kind::broadcast, {}},
                                                             {Kind::add, file},
                                                             {Kind::broadcast, {}}}));
    EXPECT_EQ(free.store.families().at("free-a"), "New");
    EXPECT_EQ(free.activated.at("free-a"), updated);
    EXPECT_FALSE(free.list_free_fonts()[0].update_available);
}

TEST_F(FreeStore, FailedInstallAfterRemovingTheOldVersion) {
    list({free_font("free-a", u"Old")});
    ASSERT_TRUE(activate("free-a", u"Old"));
    list({free_font("free-a", u"New")});
    registry.fail_next_add();
    // The old version is already removed when the add fails, so the id is dropped from the active
    // set, activated and the journal.
    EXPECT_EQ(activate("free-a", u"New").error(), kRegistryRefused);
    EXPECT_FALSE(free.store.active_ids().contains("free-a"));
    EXPECT_FALSE(free.activated.contains("free-a"));
    EXPECT_TRUE(free.store.journal().empty());
}

TEST_F(FreeStore, FailedRemovalOfTheOldVersionKeepsIt) {
    const FreeFont old = free_font("free-a", u"Old");
    list({old});
    ASSERT_TRUE(activate("free-a", u"Old"));
    list({free_font("free-a", u"New")});
    registry.fail_next_remove();
    // The remove fails first, so the old version stays active and its activated record is
    // unchanged.
    EXPECT_EQ(activate("free-a", u"New").error(), kRegistryRefused);
    EXPECT_TRUE(free.store.active_ids().contains("free-a"));
    EXPECT_EQ(free.activated.at("free-a"), old);
}

TEST_F(FreeStore, LeftoverRecordFailsAfterTheNoticesAreWritten) {
    list({free_font("free-a")});
    // An unregistered leftover record with another digest sits in the journal under this id.
    vakr::fonts::FontStoreTestAccess::journal(free.store)["free-a"] = {false, "old"};
    ASSERT_TRUE(free.store.save_journal());
    // The notices are written before the leftover record is found.
    EXPECT_EQ(activate("free-a").error(), kLeftover);
    // The default notice texts from free_font_record.
    EXPECT_EQ(notice("free-a", "LICENSE"), "licence text");
    EXPECT_EQ(notice("free-a", "SOURCE"), "source text");
    // Pruning removes the inactive leftover record, after which activation succeeds.
    ASSERT_TRUE(free.prune_inactive());
    EXPECT_TRUE(free.store.journal().empty());
    EXPECT_TRUE(activate("free-a"));
}

TEST_F(FreeStore, ListingOrderAndFlags) {
    list({free_font("free-b"), free_font("free-a"), free_font("free-z")});
    ASSERT_TRUE(activate("free-z"));
    ASSERT_TRUE(activate("free-b"));
    // The next list drops free-b and free-z; both stay listed after the listed ones.
    list({free_font("free-c"), free_font("free-a")});
    const auto entries = free.list_free_fonts();
    std::vector<std::string> ids;
    for (const auto& e : entries)
        ids.push_back(e.font.info.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"free-c", "free-a", "free-b", "free-z"}));
    // The dropped fonts are active but unavailable; the newly listed ones are the reverse.
    const std::vector<std::pair<bool, bool>> active_available = {
        {false, true}, {false, true}, {true, false}, {true, false}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].active, active_available[i].first) << ids[i];
        EXPECT_EQ(entries[i].available, active_available[i].second) << ids[i];
        EXPECT_TRUE(entries[i].free);
        EXPECT_FALSE(entries[i].update_available) << ids[i];
    }
    // An inactive entry takes its family from the catalogue record, an active one from its file.
    EXPECT_EQ(entries[0].font.info.family, "Service family");
    EXPECT_EQ(entries[2].font.info.family, "Free Family");

    // With an empty catalogue, every remaining entry is unavailable.
    list({});
    for (const auto& e : free.list_free_fonts())
        EXPECT_FALSE(e.available);
}

TEST_F(FreeStore, UpdateAvailableWithoutAJournalDigest) {
    list({free_font("free-a")});
    ASSERT_TRUE(activate("free-a"));
    // An active font whose journal record has no digest is reported as updatable.
    vakr::fonts::FontStoreTestAccess::journal(free.store)["free-a"].sha256.clear();
    EXPECT_TRUE(make_font_entry(free.free_catalogue[0], free).update_available);
    FreeFont inactive = free_font("free-q");
    // A font that is not active is never reported as updatable.
    EXPECT_FALSE(make_font_entry(inactive, free).update_available);
}

TEST_F(FreeStore, RecoverRemovesEverythingButWhatFailed) {
    list({free_font("free-a"), free_font("free-b")});
    ASSERT_TRUE(activate("free-a"));
    ASSERT_TRUE(activate("free-b"));
    // Only the registry removal of free-b fails.
    registry.fail_remove_of(free.store.font_path("free-b"));
    auto recovered = free.recover_free_store();
    ASSERT_FALSE(recovered);
    // The failure is reported as "<id>: " plus the registry error; free-a is still removed, and
    // only free-b stays in activated.
    EXPECT_EQ(recovered.error(), std::string("free-b: ") + kRegistryRefused);
    EXPECT_EQ(free.activated.size(), 1u);
    EXPECT_TRUE(free.activated.contains("free-b"));

    registry.clear_failures();
    // With the failures cleared, a second run removes the rest and saves an empty journal.
    ASSERT_TRUE(free.recover_free_store());
    EXPECT_TRUE(free.activated.empty());
    EXPECT_TRUE(free.store.journal().empty());
    EXPECT_EQ(read_file(free.store.root / "journal.json"), "{}");
    EXPECT_EQ(registry.registered_count(), 0u);
}

TEST_F(FreeStore, PruneInactiveKeepsActiveFonts) {
    list({free_font("free-a")});
    ASSERT_TRUE(activate("free-a"));
    vakr::fonts::FontStoreTestAccess::journal(free.store)["free-old"] = {false, ""};
    // Only journal records whose ids are not active are pruned.
    ASSERT_TRUE(free.prune_inactive());
    EXPECT_EQ(free.store.journal().size(), 1u);
    EXPECT_TRUE(free.store.active_ids().contains("free-a"));
}

TEST_F(FreeStore, NoticeFileRules) {
    const std::string big(65'537, 'x');
    struct Case {
        std::string id;
        std::string licence;
        std::string source;
        bool ok;
    };
    // A dot in the id is refused; an id without "free-" is accepted; empty notices and notices
    // over 65,536 bytes are refused.
    const Case cases[] = {
        {"free-a", "l", "s", true},  {"plain-id", std::string(65'536, 'l'), "s", true},
        {"a.b", "l", "s", false},    {"free-a", "", "s", false},
        {"free-a", "l", "", false},  {"free-a", big, "s", false},
        {"free-a", "l", big, false},
    };
    for (const Case& c : cases) {
        auto written = free.store.write_notice_files(c.id, c.licence, c.source);
        EXPECT_EQ(written.has_value(), c.ok) << c.id;
        if (!c.ok && !written) {
            EXPECT_EQ(written.error(), "字體授權資料無效");
        }
    }
}

TEST_F(FreeStore, NoticeThroughALinkIsRefused) {
    if (const char* why = vakr::testing::links_unavailable())
        GTEST_SKIP() << why;
    const fs::path target = dir / "outside.txt";
    // The SOURCE notice path is a link to a file outside the store.
    ASSERT_TRUE(vakr::testing::make_symbolic_link(target, free.store.root / "free-a.SOURCE.txt"));
    auto written = free.store.write_notice_files("free-a", "l", "s");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), kSymlink);
    // LICENSE is written before SOURCE, so it stays written while SOURCE is refused without
    // writing through the link.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(notice("free-a", "LICENSE"), "l");  // the first file stays
}

}  // namespace
}  // namespace vakr::fonts
