#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fonts/font_store.h"
#include "fonts/journal.h"
#include "fonts/support/activation_fixture.h"
#include "fonts/support/font_store_access.h"
#include "fonts/support/store_fixture.h"
#include "platform/fake/fake_font_registry.h"
#include "support/links.h"
#include "support/sfnt_builder.h"
#include "support/system_errors.h"
#include "support/temp_dir.h"

namespace vakr::fonts {
namespace {

namespace fs = std::filesystem;
using namespace vakr::fonts::testing;
using vakr::testing::folder_in_place_of_file_error;
using vakr::testing::read_file;
using vakr::testing::TempDir;
using vakr::testing::write_file;
using Kind = platform::FakeFontRegistry::CallKind;
using Call = platform::FakeFontRegistry::Call;

TEST_F(Activation, InstallStoresJournalsAndRegisters) {
    const std::string data = font_of_family(u"Display Sans");
    ASSERT_TRUE(store.install("abc", data, digest(data)));
    const fs::path file = store.root / "abc.ttf";
    EXPECT_EQ(read_file(file), data);
    EXPECT_EQ(journal_on_disk(), (Journal{{"abc", {true, digest(data)}}}));
    EXPECT_EQ(store.journal(), journal_on_disk());
    EXPECT_EQ(store.active_ids(), FontIdSet{"abc"});
    EXPECT_EQ(store.families().at("abc"), "Display Sans");
    EXPECT_TRUE(registry.is_registered(file));
    EXPECT_EQ(registry.calls(), (std::vector<Call>{{Kind::add, file}, {Kind::broadcast, {}}}));
}

TEST_F(Activation, FontWithoutAFamilyNameHasNoFamilyEntry) {
    const std::string data = vakr::testing::build_font();
    ASSERT_TRUE(store.install("plain", data, digest(data)));
    EXPECT_TRUE(store.active_ids().contains("plain"));
    EXPECT_FALSE(store.families().contains("plain"));
}

TEST_F(Activation, RemoveUndoesEverything) {
    install("abc");
    const fs::path file = store.font_path("abc");
    registry.clear_calls();
    ASSERT_TRUE(store.remove("abc"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(journal_on_disk().empty());
    EXPECT_EQ(read_file(store.root / "journal.json"), "{}");
    EXPECT_TRUE(store.active_ids().empty());
    EXPECT_TRUE(store.families().empty());
    EXPECT_FALSE(registry.is_registered(file));
    EXPECT_EQ(registry.calls(), (std::vector<Call>{{Kind::remove, file}, {Kind::broadcast, {}}}));
}

TEST_F(Activation, JournalSaysRegisteredAroundEveryRegistryCall) {
    std::vector<std::optional<Record>> seen;
    std::vector<bool> file_there;
    registry.before_call = [&](const Call& call) {
        if (call.kind == Kind::broadcast)
            return;
        const Journal on_disk = journal_on_disk();
        auto it = on_disk.find("abc");
        seen.push_back(it == on_disk.end() ? std::nullopt : std::optional<Record>(it->second));
        file_there.push_back(fs::exists(call.path));
    };
    const std::string data = font_of_family(u"Fam");
    ASSERT_TRUE(store.install("abc", data, digest(data)));
    // Once the session answered, the doubt is gone from the journal.
    EXPECT_EQ(journal_on_disk().at("abc"), (Record{true, digest(data)}));

    // A refused removal leaves the journal saying "registered"...
    registry.fail_next_remove();
    ASSERT_FALSE(store.remove("abc"));
    EXPECT_EQ(journal_on_disk().at("abc"), (Record{true, digest(data)}));
    // ...and so it stays until a removal call has succeeded.
    ASSERT_TRUE(store.remove("abc"));

    // During each call the journal also says that the session's answer is not yet recorded.
    const Record asking{true, digest(data), true};
    EXPECT_EQ(seen, (std::vector<std::optional<Record>>{asking, asking, asking}));
    EXPECT_EQ(file_there, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(journal_on_disk().empty());
}

TEST_F(Activation, InstallRefusalsChangeNothing) {
    const std::string data = font_of_family(u"Fam");
    leftover("left-reg", true);
    leftover("left-unreg", false);
    const Journal before = store.journal();
    struct Case {
        std::string id;
        std::string data;
        std::string sha;
        std::string error;
    };
    const Case cases[] = {
        {"", data, digest(data), "無效字體 ID"},
        {"a.b", data, digest(data), "無效字體 ID"},
        {"../evil", data, digest(data), "無效字體 ID"},
        {"left-reg", data, digest(data), kLeftover},
        {"left-unreg", data, digest(data), kLeftover},
        {"fresh", data, digest("other"), "字體大小或 SHA-256 驗證失敗"},
        {"fresh", "ttcf" + data.substr(4), digest("ttcf" + data.substr(4)),
         "只支援單一 TTF / OTF，未支援字體集合"},
        {"fresh", std::string("\0\1\0\0", 4), digest(std::string("\0\1\0\0", 4)),
         "下載內容不是有效的 OpenType/TrueType 字體"},
    };
    for (const Case& c : cases) {
        auto installed = store.install(c.id, c.data, c.sha);
        ASSERT_FALSE(installed) << c.id;
        EXPECT_EQ(installed.error(), c.error) << c.id;
        EXPECT_EQ(store.journal(), before);
        EXPECT_EQ(journal_on_disk(), before);
        EXPECT_FALSE(fs::exists(store.font_path("fresh")));
        EXPECT_EQ(read_file(store.font_path("left-reg")), "old font");
    }
    EXPECT_TRUE(registry.calls().empty());
    EXPECT_TRUE(store.active_ids().empty());
}

TEST_F(Activation, ActiveIdInstallsOnceWithoutLookingAtTheData) {
    install("abc", u"First");
    const std::string first = read_file(store.font_path("abc"));
    registry.clear_calls();
    ASSERT_TRUE(store.install("abc", "not a font at all", "bad digest"));
    EXPECT_EQ(read_file(store.font_path("abc")), first);
    EXPECT_EQ(store.families().at("abc"), "First");
    EXPECT_TRUE(registry.calls().empty());
}

TEST_F(Activation, LeftoverBlocksInstallUntilRemoved) {
    leftover("abc", true);
    registry.mark_registered(store.font_path("abc"));  // still registered from the earlier run
    const std::string data = font_of_family(u"Fam");
    EXPECT_EQ(store.install("abc", data, digest(data)).error(), kLeftover);
    ASSERT_TRUE(store.remove("abc"));
    EXPECT_TRUE(store.install("abc", data, digest(data)));
}

TEST_F(Activation, FontFileThatCannotBeOpened) {
    const std::string data = font_of_family(u"Fam");
    fs::create_directory(store.font_path("dir"));
    auto on_folder = store.install("dir", data, digest(data));
    ASSERT_FALSE(on_folder);
    EXPECT_EQ(on_folder.error(), std::string(kStoragePrefix) + folder_in_place_of_file_error());

    EXPECT_TRUE(store.journal().empty());
    EXPECT_FALSE(fs::exists(store.root / "journal.json"));
    EXPECT_TRUE(registry.calls().empty());
}

TEST_F(Activation, FontFileThatIsALink) {
    if (const char* why = vakr::testing::links_unavailable())
        GTEST_SKIP() << why;
    const std::string data = font_of_family(u"Fam");
    const fs::path target = dir / "target";
    ASSERT_TRUE(vakr::testing::make_symbolic_link(target, store.font_path("link")));
    auto linked = store.install("link", data, digest(data));
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), kSymlink);
    EXPECT_FALSE(fs::exists(target));

    EXPECT_TRUE(store.journal().empty());
    EXPECT_FALSE(fs::exists(store.root / "journal.json"));
    EXPECT_TRUE(registry.calls().empty());
}

TEST_F(Activation, FailedJournalSaveUndoesTheInstall) {
    break_saves();
    const std::string data = font_of_family(u"Fam");
    auto installed = store.install("abc", data, digest(data));
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(kStoragePrefix)) << installed.error();
    EXPECT_TRUE(store.journal().empty());
    EXPECT_FALSE(fs::exists(store.font_path("abc")));
    EXPECT_TRUE(registry.calls().empty());
    mend_saves();
    EXPECT_TRUE(store.install("abc", data, digest(data)));
}

TEST_F(Activation, RefusedRegistrationLeavesNothing) {
    registry.fail_next_add();
    const std::string data = font_of_family(u"Fam");
    auto installed = store.install("abc", data, digest(data));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), kRegistryRefused);
    EXPECT_FALSE(fs::exists(store.font_path("abc")));
    EXPECT_TRUE(store.journal().empty());
    EXPECT_TRUE(journal_on_disk().empty());
    EXPECT_TRUE(store.active_ids().empty());
    EXPECT_TRUE(store.families().empty());
    // Nothing was registered, so nothing is announced and no removal is attempted.
    EXPECT_EQ(registry.calls(), (std::vector<Call>{{Kind::add, store.font_path("abc")}}));
}

TEST_F(Activation, RemoveWithoutARecordLeavesAStrayFile) {
    write_file(store.font_path("stray"), "x");
    EXPECT_TRUE(store.remove("stray"));
    EXPECT_TRUE(fs::exists(store.font_path("stray")));
    EXPECT_EQ(store.remove("a b").error(), "無效字體 ID");
    EXPECT_TRUE(registry.calls().empty());
}

TEST_F(Activation, RemoveWhenSomeoneDeletedTheFile) {
    install("abc");
    fs::remove(store.font_path("abc"));
    ASSERT_TRUE(store.remove("abc"));
    EXPECT_TRUE(store.journal().empty());
    EXPECT_TRUE(journal_on_disk().empty());
}

TEST_F(Activation, RefusedUnregistrationChangesNothing) {
    install("abc");
    const Journal before = store.journal();
    registry.fail_remove_of(store.font_path("abc"));
    auto removed = store.remove("abc");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), kRegistryRefused);
    EXPECT_EQ(store.journal(), before);
    EXPECT_EQ(journal_on_disk(), before);
    EXPECT_TRUE(store.active_ids().contains("abc"));
    EXPECT_EQ(store.families().at("abc"), "Fam");
    EXPECT_TRUE(fs::exists(store.font_path("abc")));
}

TEST_F(Activation, FailedSaveBeforeUnregisteringKeepsTheFontRegistered) {
    install("abc");
    const Journal before = store.journal();
    registry.clear_calls();
    break_saves();
    auto removed = store.remove("abc");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().starts_with(kStoragePrefix)) << removed.error();
    EXPECT_TRUE(registry.calls().empty()) << "the session was asked all the same";
    EXPECT_TRUE(registry.is_registered(store.font_path("abc")));
    EXPECT_EQ(store.journal(), before);
    EXPECT_EQ(journal_on_disk(), before);
    EXPECT_TRUE(store.active_ids().contains("abc"));
    EXPECT_EQ(store.families().at("abc"), "Fam");

    mend_saves();
    ASSERT_TRUE(store.remove("abc"));
    EXPECT_FALSE(registry.is_registered(store.font_path("abc")));
    EXPECT_TRUE(journal_on_disk().empty());
}

TEST_F(Activation, FailedSaveAfterUnregisteringSkipsTheRegistryOnRetry) {
    install("abc");
    const std::string sha = store.journal().at("abc").sha256;
    // The saves break once the session is asked: the one after unregistering fails.
    registry.before_call = [this](const Call& call) {
        if (call.kind == Kind::remove)
            break_saves();
    };
    auto removed = store.remove("abc");
    registry.before_call = nullptr;
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().starts_with(kStoragePrefix));
    EXPECT_FALSE(registry.is_registered(store.font_path("abc")));
    EXPECT_EQ(store.journal().at("abc"), (Record{false, sha}));
    EXPECT_EQ(journal_on_disk().at("abc"), (Record{true, sha, true}));
    EXPECT_FALSE(store.active_ids().contains("abc"));
    EXPECT_FALSE(store.families().contains("abc"));
    EXPECT_EQ(store.inactive_journal_ids(), std::vector<std::string>{"abc"});

    mend_saves();
    registry.clear_calls();
    ASSERT_TRUE(store.remove("abc"));
    EXPECT_TRUE(registry.calls().empty());
    EXPECT_TRUE(journal_on_disk().empty());
}

TEST_F(Activation, UndeletableFileStaysRecordedAsUnregistered) {
    install("abc");
    const fs::path file = store.font_path("abc");
    // A folder in the file's place cannot be unlinked: the same outcome as a file held open.
    fs::remove(file);
    fs::create_directories(file / "x");
    auto removed = store.remove("abc");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), std::string(kUndeletablePrefix) + folder_in_place_of_file_error());
    EXPECT_FALSE(store.journal().at("abc").registered);
    EXPECT_FALSE(journal_on_disk().at("abc").registered);
    EXPECT_FALSE(registry.is_registered(file));

    fs::remove_all(file);
    registry.clear_calls();
    ASSERT_TRUE(store.remove("abc"));
    EXPECT_TRUE(registry.calls().empty());
    EXPECT_TRUE(store.journal().empty());
}

TEST_F(Activation, FailedFinalSaveKeepsTheRecord) {
    leftover("abc", false);
    break_saves();
    auto removed = store.remove("abc");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().starts_with(kStoragePrefix));
    EXPECT_EQ(store.journal().at("abc"), (Record{false, digest("old")}));
    EXPECT_FALSE(fs::exists(store.font_path("abc")));
}

TEST_F(Activation, LinkedFontFileIsRefusedOnRemove) {
    if (const char* why = vakr::testing::links_unavailable())
        GTEST_SKIP() << why;
    install("abc");
    const fs::path file = store.font_path("abc");
    fs::rename(file, dir / "moved.ttf");
    ASSERT_TRUE(vakr::testing::make_symbolic_link(dir / "moved.ttf", file));
    registry.clear_calls();
    EXPECT_EQ(store.remove("abc").error(), kSymlink);
    EXPECT_TRUE(fs::exists(dir / "moved.ttf"));
    EXPECT_TRUE(store.active_ids().contains("abc"));
    EXPECT_TRUE(registry.calls().empty());
}

// A record that an earlier run left registered, against each answer the session can give.
TEST_F(Activation, LeftoverOfAnEarlierRunByTheSessionsAnswer) {
    enum class Session { not_registered, registered, refuses };
    struct Case {
        const char* id;
        Session session;
        std::vector<Kind> calls;
        std::optional<Record> left;  // on disk afterwards
    };
    const Case cases[] = {
        // The logon session that registered it has ended (a log-off, a restart): it went with
        // the session, so the removal is done and nothing changed that needs announcing.
        {"ended", Session::not_registered, {Kind::remove}, std::nullopt},
        {"alive", Session::registered, {Kind::remove, Kind::broadcast}, std::nullopt},
        // Registered and held (a program uses it): a failure, and the record stays as it was.
        {"held", Session::refuses, {Kind::remove}, Record{true, digest("old")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        leftover(c.id, true);
        const fs::path file = store.font_path(c.id);
        if (c.session != Session::not_registered)
            registry.mark_registered(file);
        if (c.session == Session::refuses)
            registry.fail_remove_of(file);
        registry.clear_calls();

        auto removed = store.remove(c.id);
        if (c.left) {
            ASSERT_FALSE(removed);
            EXPECT_EQ(removed.error(), kRegistryRefused);
        } else {
            EXPECT_TRUE(removed) << removed.error();
        }
        std::vector<Kind> calls;
        for (const Call& call : registry.calls())
            calls.push_back(call.kind);
        EXPECT_EQ(calls, c.calls);
        const Journal on_disk = journal_on_disk();
        EXPECT_EQ(on_disk.contains(c.id) ? std::optional<Record>(on_disk.at(c.id)) : std::nullopt,
                  c.left);
        EXPECT_EQ(store.journal(), on_disk);
        EXPECT_EQ(fs::exists(file), c.left.has_value());
        EXPECT_EQ(registry.is_registered(file), c.session == Session::refuses);
        registry.clear_failures();
    }
}

// A record that an earlier run left in doubt (it stopped while it asked the session to add or
// remove the font) is removed whether or not the session still has the font: when the session
// refuses, the font is added and removed again, which also undoes a half-made registration.
// A session that does not hold the font at all has nothing to undo, doubt or not.
TEST_F(Activation, RecordInDoubtIsRemovedWhetherTheSessionHasItOrNot) {
    enum class Session { has_it, lacks_it, refuses_removing_then_adding, refuses_removing };
    struct Case {
        const char* id;
        bool unconfirmed;
        Session session;
        std::vector<Kind> calls;
        std::optional<Record> left;  // on disk afterwards
    };
    const std::string old = digest("old");
    const Case cases[] = {
        {"doubt-there", true, Session::has_it, {Kind::remove, Kind::broadcast}, std::nullopt},
        {"doubt-gone", true, Session::lacks_it, {Kind::remove}, std::nullopt},
        {"doubt-unaddable",
         true,
         Session::refuses_removing_then_adding,
         {Kind::remove, Kind::add},
         std::nullopt},
        // Added again, so now surely registered, and the journal says so without doubt.
        {"doubt-stuck",
         true,
         Session::refuses_removing,
         {Kind::remove, Kind::add, Kind::broadcast, Kind::remove},
         Record{true, old}},
        {"confirmed-gone", false, Session::lacks_it, {Kind::remove}, std::nullopt},
        {"confirmed-stuck", false, Session::refuses_removing, {Kind::remove}, Record{true, old}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const fs::path file = store.font_path(c.id);
        vakr::fonts::FontStoreTestAccess::journal(store)[c.id] = {true, old, c.unconfirmed};
        ASSERT_TRUE(store.save_journal());
        write_file(file, "old font");
        if (c.session == Session::has_it || c.session == Session::refuses_removing)
            registry.mark_registered(file);
        if (c.session == Session::refuses_removing_then_adding) {
            // Something of a registration is left that the session will not let go, and the
            // file cannot be added either: nothing of it is registered.
            registry.fail_next_remove();
            registry.fail_next_add();
        }
        if (c.session == Session::refuses_removing)
            registry.fail_remove_of(file);
        registry.clear_calls();

        auto removed = store.remove(c.id);
        EXPECT_EQ(removed.has_value(), !c.left) << (removed ? "" : removed.error());
        std::vector<Kind> calls;
        for (const Call& call : registry.calls())
            calls.push_back(call.kind);
        EXPECT_EQ(calls, c.calls);
        const Journal on_disk = journal_on_disk();
        EXPECT_EQ(on_disk.contains(c.id) ? std::optional<Record>(on_disk.at(c.id)) : std::nullopt,
                  c.left);
        EXPECT_EQ(fs::exists(file), c.left.has_value());
        EXPECT_EQ(registry.is_registered(file), c.session == Session::refuses_removing);
        registry.clear_failures();
    }
}

// The mark of a call to the session lasts only as long as the answer is open. A record that
// carries it without being registered (nothing can be in doubt there) is saved without it by the
// next save, even when its own removal fails and the save is another font's install.
TEST(JournalMark, IsGoneFromTheNextSaveOnceNoCallIsOpen) {
    TempDir dir;
    platform::FakeFontRegistry session;
    const std::string old = digest("old");
    write_file(dir / "journal.json",
               R"({"stuck":{"registered":false,"sha256":")" + old + R"(","unconfirmed":true}})");
    fs::create_directories(dir / "stuck.ttf" / "in-the-way");  // cannot be deleted
    FontStore store = open_store(dir.path(), session);
    ASSERT_FALSE(store.remove_all());
    const std::string data = font_of_family(u"Fam");
    ASSERT_TRUE(store.install("other", data, digest(data)));
    EXPECT_EQ(read_file(dir / "journal.json"),
              R"({"other":{"registered":true,"sha256":")" + digest(data) +
                  R"("},"stuck":{"registered":false,"sha256":")" + old + R"("}})");
}

// A doubt left by an earlier run stays on disk until this run has settled that record: the
// saves of the start-up clean-up that settle the records before it must not drop it, or a stop
// in the middle of that clean-up would leave a record that claims a registration which the
// session never had, and no later start could remove it.
TEST(JournalMark, ADoubtOfAnEarlierRunStaysUntilItsRecordIsSettled) {
    TempDir dir;
    platform::FakeFontRegistry session;
    const std::string old = digest("old");
    const std::string in_doubt =
        R"({"registered":true,"sha256":")" + old + R"(","unconfirmed":true})";
    write_file(dir / "journal.json", R"({"a":)" + in_doubt + R"(,"b":)" + in_doubt + "}");
    for (const char* id : {"a", "b"})
        write_file(dir / (std::string(id) + ".ttf"), "old font");
    session.mark_registered(dir / "a.ttf");  // "b" never reached the session
    std::vector<std::string> seen;
    session.before_call = [&](const Call& call) {
        if (call.kind != Kind::broadcast && call.path.stem() == "b")
            seen.push_back(read_file(dir / "journal.json"));
    };
    FontStore store = open_store(dir.path(), session);
    ASSERT_TRUE(store.remove_all());
    // When "b" is first asked about, "a" is gone and "b" still carries its doubt.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), R"({"b":)" + in_doubt + "}");
    EXPECT_EQ(read_file(dir / "journal.json"), "{}");
    EXPECT_EQ(session.registered_count(), 0u);
}

// The process may stop at any moment. Whatever the journal on disk says during each call to the
// session, and whether that call then took effect or not, a store opened on it afterwards (as
// the next start does) removes everything, and the session keeps nothing.
TEST_F(Activation, AStopAroundAnyRegistryCallIsUndoneByTheNextStart) {
    struct Stop {
        std::string journal_text;
        std::string called;                      // the id the session is asked about
        std::map<std::string, bool> registered;  // each journal id, just before the call
    };
    std::vector<Stop> stops;
    registry.before_call = [&](const Call& call) {
        if (call.kind == Kind::broadcast)
            return;
        Stop stop{read_file(store.root / "journal.json"), call.path.stem().string(), {}};
        for (const auto& [id, record] : journal_on_disk())
            stop.registered[id] = registry.is_registered(store.font_path(id));
        stops.push_back(std::move(stop));
    };
    install("abc");
    install("def", u"Other");
    ASSERT_TRUE(store.remove("abc"));
    registry.fail_next_remove();
    ASSERT_FALSE(store.remove("def"));
    ASSERT_TRUE(store.remove_all());
    registry.before_call = nullptr;
    ASSERT_EQ(stops.size(), 5u);  // two adds, three removals

    for (std::size_t i = 0; i < stops.size(); ++i) {
        for (const bool took_effect : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "call " << i << " about " << stops[i].called
                                              << (took_effect ? ", answered" : ", not reached"));
            TempDir next;
            platform::FakeFontRegistry session;
            write_file(next / "journal.json", stops[i].journal_text);
            for (auto [id, registered] : stops[i].registered) {
                write_file(next / (id + ".ttf"), "font");
                if (id == stops[i].called && took_effect)
                    registered = !registered;
                if (registered)
                    session.mark_registered(next / (id + ".ttf"));
            }
            FontStore recovered = open_store(next.path(), session);
            EXPECT_TRUE(recovered.remove_all());
            EXPECT_EQ(read_file(next / "journal.json"), "{}");
            EXPECT_EQ(session.registered_count(), 0u);
        }
    }
}

TEST_F(Activation, RemoveAllAndPruneJoinTheirFailures) {
    install("a");
    install("b", u"Other");
    install("c", u"Third");
    registry.fail_remove_of(store.font_path("a"));
    fs::remove(store.font_path("b"));
    fs::create_directories(store.font_path("b") / "x");
    const std::string x = kRegistryRefused;
    const std::string y = std::string(kUndeletablePrefix) + folder_in_place_of_file_error();

    const auto check = [&](const std::function<Status()>& run, const std::string& expected) {
        auto result = run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), expected);
    };
    check([&] { return store.prune({}); }, x + "；" + y);
    EXPECT_FALSE(store.journal().contains("c"));
    install("c", u"Third");
    check([&] { return store.remove_all(); }, "a: " + x + "；b: " + y);
    EXPECT_EQ(store.journal().size(), 2u);
    EXPECT_FALSE(store.journal().contains("c"));

    registry.clear_failures();
    fs::remove_all(store.font_path("b"));
    EXPECT_TRUE(store.remove_all());
    EXPECT_TRUE(store.journal().empty());
    EXPECT_TRUE(journal_on_disk().empty());
}

TEST_F(Activation, PruneKeepsOnlyWhatIsKeptAndActive) {
    install("keep");
    install("drop", u"Other");
    leftover("kept-leftover", false);
    EXPECT_EQ(store.prune_candidates({"keep", "kept-leftover"}),
              (std::vector<std::string>{"drop", "kept-leftover"}));
    EXPECT_EQ(store.prune_candidates({}),
              (std::vector<std::string>{"drop", "keep", "kept-leftover"}));
    ASSERT_TRUE(store.prune({"keep", "kept-leftover"}));
    EXPECT_EQ(store.journal().size(), 1u);
    EXPECT_TRUE(store.active_ids().contains("keep"));
    ASSERT_TRUE(store.prune({}));
    EXPECT_TRUE(store.journal().empty());
    EXPECT_TRUE(store.active_ids().empty());
}

// What a run leaves that stopped after writing a font file and before journalling it: a font
// file that no record names. Only such "<font id>.ttf" files go; everything else stays.
TEST_F(Activation, UnrecordedFontFilesAreDeletedAndNothingElse) {
    struct Entry {
        std::string name;
        bool goes;
    };
    const Entry files[] = {
        {"orphan.ttf", true},
        {"free-orphan.ttf", true},
        {"held.ttf", false},  // its record's removal failed: it stays recorded
        {"free-a.LICENSE.txt", false},
        {"free-a.SOURCE.txt", false},
        {"bad id.ttf", false},  // no font id's file
        {".ttf", false},
        {"orphan.ttf.tmp", false},
        {"notes.txt", false},
    };
    leftover("held", true);
    registry.mark_registered(store.font_path("held"));
    registry.fail_remove_of(store.font_path("held"));
    for (const Entry& file : files) {
        if (file.name != "held.ttf")
            write_file(store.root / file.name, "bytes");
    }
    fs::create_directories(store.root / "folder.ttf" / "inside");
    const bool links = vakr::testing::links_unavailable() == nullptr;
    if (links) {
        write_file(dir / "elsewhere.ttf", "not the store's");
        ASSERT_TRUE(
            vakr::testing::make_symbolic_link(dir / "elsewhere.ttf", store.root / "linked.ttf"));
    }
    ASSERT_FALSE(store.remove_all());
    const std::string journal_text = read_file(store.root / "journal.json");

    store.delete_unrecorded_font_files();
    for (const Entry& file : files)
        EXPECT_EQ(fs::exists(store.root / file.name), !file.goes) << file.name;
    EXPECT_TRUE(fs::is_directory(store.root / "folder.ttf" / "inside"));
    if (links) {
        EXPECT_TRUE(fs::is_symlink(store.root / "linked.ttf"));
        EXPECT_EQ(read_file(dir / "elsewhere.ttf"), "not the store's");
    }
    EXPECT_TRUE(fs::exists(store.root / "manager.lock"));
    EXPECT_EQ(read_file(store.root / "journal.json"), journal_text);
    EXPECT_EQ(store.journal().size(), 1u);
    EXPECT_TRUE(registry.is_registered(store.font_path("held")));
}

TEST_F(Activation, JournalEntryMatchesExactly) {
    const std::string data = font_of_family(u"Fam");
    const std::string sha = digest(data);
    ASSERT_TRUE(store.install("abc", data, sha));
    std::string upper = sha;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string id;
        std::string sha;
        bool matches;
    };
    for (const Case& c :
         {Case{"abc", sha, true}, Case{"abc", upper, false}, Case{"abc", sha + " ", false},
          Case{"abc", "", false}, Case{"other", sha, false}}) {
        EXPECT_EQ(store.journal_entry_matches(c.id, c.sha), c.matches) << c.id << " " << c.sha;
    }
}

}  // namespace
}  // namespace vakr::fonts
