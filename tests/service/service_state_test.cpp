/*
 * Checks how new_service_state builds the service state from a data directory: it reads or makes
 * the device-id file, opens the managed and free font stores with their journals, clears what an
 * earlier run left registered, and fails with a text when a journal is too large, the id cannot be
 * written, another instance holds the directory or the client cannot be made. Each test takes a
 * fresh ServiceStateFixture, whose dir, fake font registry and manual clock feed either make() or
 * a ServiceEnvironment passed to new_service_state directly. Results are read from the state's
 * fields, from build_snapshot and from the files left under the directory.
 */
#include "service/service_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/sha256.h"
#include "service/snapshot.h"
#include "service/support/service_state_fixture.h"
#include "support/sparse_file.h"

namespace {

using vakr::testing::read_file;
using vakr::testing::ServiceStateFixture;
using vakr::testing::write_file;

// Accepts only the form the service writes itself: 36 characters, hyphens at 8, 13, 18 and 23,
// lower-case hex digits elsewhere, and '4' at index 14. For
// "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", index 14 is the first digit of "4968", so it passes; the
// same id in upper case or without hyphens fails.
bool is_canonical_uuid(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return text[14] == '4';  // version 4
}

// With no file present, the id is made, written and then found again by a second construction over
// the same directory.
TEST(NewServiceState, MakesAndWritesADeviceIdWhenThereIsNone) {
    ServiceStateFixture fixture;
    std::string first;
    {
        // The inner block destroys this state before `again` is made; a second live state over the
        // same directory is refused (see RefusesASecondInstance).
        auto state = fixture.make();
        first = state.device_id;
        EXPECT_TRUE(is_canonical_uuid(first)) << first;
        EXPECT_EQ(read_file(fixture.dir / "device-id"), first);  // no line end
        EXPECT_EQ(vakr::service::build_snapshot(state).device_id, first);
    }
    auto again = fixture.make();
    EXPECT_EQ(again.device_id, first);
}

// Each content is a usable id in some other spelling (braces and upper case, no hyphens, a URN
// prefix, surrounding white space); the id is kept as written with only the outer white space
// trimmed, never normalised to the canonical form.
TEST(NewServiceState, KeepsAUsableDeviceIdAsTheFileHoldsIt) {
    struct Case {
        std::string content;
        std::string expected_id;
    };
    const Case cases[] = {
        {"{0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}\n", "{0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}"},
        {"0f1e2d3c4b5a49688776a5b4c3d2e1f0", "0f1e2d3c4b5a49688776a5b4c3d2e1f0"},
        {" \t0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0\r\n", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"},
        {"URN:uuid:0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0",
         "URN:uuid:0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"},
        // U+3000 IDEOGRAPHIC SPACE is white space too.
        {"\xE3\x80\x80"
         "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0",
         "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        ServiceStateFixture fixture;
        write_file(fixture.dir / "device-id", c.content);
        auto state = fixture.make();
        EXPECT_EQ(state.device_id, c.expected_id);
        EXPECT_EQ(read_file(fixture.dir / "device-id"), c.content);  // untouched
    }
}

// Each content is rejected, so a fresh canonical id is made and the file is overwritten with
// exactly that id.
TEST(NewServiceState, ReplacesAnUnusableDeviceId) {
    const std::string cases[] = {
        "hello",
        "",
        "\xEF\xBB\xBF"
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0",  // a byte-order mark is no space
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f",   // one digit short
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0 x",
        "\xFF\xFE",  // not UTF-8
        // White space is allowed around the id, but not without end.
        "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0" + std::string(5000, ' '),
    };
    for (const auto& content : cases) {
        SCOPED_TRACE(content.substr(0, 64));
        ServiceStateFixture fixture;
        write_file(fixture.dir / "device-id", content);
        auto state = fixture.make();
        EXPECT_TRUE(is_canonical_uuid(state.device_id)) << state.device_id;
        EXPECT_EQ(read_file(fixture.dir / "device-id"), state.device_id);
    }
}

// A one-tebibyte sparse file is far larger than any id yet takes almost no disk; it is treated
// like any unusable id and replaced.
TEST(NewServiceState, ReplacesAHugeSparseDeviceId) {
    ServiceStateFixture fixture;
    ASSERT_TRUE(
        vakr::testing::make_sparse_file(fixture.dir / "device-id", vakr::testing::kOneTebibyte));
    auto state = fixture.make();
    EXPECT_TRUE(is_canonical_uuid(state.device_id)) << state.device_id;
    EXPECT_EQ(read_file(fixture.dir / "device-id"), state.device_id);
}

// A sparse one-tebibyte journal in either store stops construction with the fixed
// journal-too-large text.
TEST(NewServiceState, AHugeSparseJournalInEitherStoreEndsTheConstruction) {
    for (const char* store : {"managed-fonts", "free-fonts"}) {
        SCOPED_TRACE(store);
        ServiceStateFixture fixture;
        const auto journal = fixture.dir / store / "journal.json";
        std::filesystem::create_directories(journal.parent_path());
        ASSERT_TRUE(vakr::testing::make_sparse_file(journal, vakr::testing::kOneTebibyte));
        // new_service_state is called directly, not through fixture.make, so the failure can be
        // inspected as a value; make_client keeps its default.
        vakr::service::ServiceEnvironment environment{.registry = fixture.registry,
                                                      .clock = fixture.clock};
        auto state = vakr::service::new_service_state(fixture.dir.path(), std::move(environment));
        ASSERT_FALSE(state.has_value());
        EXPECT_EQ(state.error(), "復原記錄過大");
        // The size is unchanged, so the failed start neither truncated nor replaced the journal.
        EXPECT_EQ(std::filesystem::file_size(journal), vakr::testing::kOneTebibyte);
    }
}

// A directory at the id's path makes writing the id fail; the error carries the operating system's
// text, marked by "(os error ".
TEST(NewServiceState, FailsWithTheSystemTextWhenTheIdCannotBeWritten) {
    ServiceStateFixture fixture;
    std::filesystem::create_directory(fixture.dir / "device-id");
    vakr::service::ServiceEnvironment environment{.registry = fixture.registry,
                                                  .clock = fixture.clock};
    auto state = vakr::service::new_service_state(fixture.dir.path(), std::move(environment));
    ASSERT_FALSE(state.has_value());
    EXPECT_NE(state.error().find("(os error "), std::string::npos) << state.error();
    // The stores were closed again: a new start can take their locks.
    std::filesystem::remove(fixture.dir / "device-id");
    EXPECT_NO_THROW(fixture.make());
}

// Two states over one directory: the second is refused with the already-open text, and the first
// keeps its installed font both in its store and on disk.
TEST(NewServiceState, RefusesASecondInstanceAndLeavesTheFirstAlone) {
    ServiceStateFixture fixture;
    auto first = fixture.make();
    const std::string file = vakr::testing::font_of_family(u"Kept");
    ASSERT_TRUE(first.managed_store.install("kept", file, vakr::base::sha256_hex(file)));

    vakr::service::ServiceEnvironment environment{.registry = fixture.registry,
                                                  .clock = fixture.clock};
    auto second = vakr::service::new_service_state(fixture.dir.path(), std::move(environment));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "VAKR Font Manager 已經開啟，請使用現有視窗");
    EXPECT_TRUE(first.managed_store.active_ids().contains("kept"));
    EXPECT_TRUE(std::filesystem::exists(fixture.dir / "managed-fonts" / "kept.ttf"));
}

TEST(NewServiceState, CleansUpAnEarlierRunAndReportsWhatItCouldNot) {
    ServiceStateFixture fixture;
    const auto managed = fixture.dir / "managed-fonts";
    const auto free = fixture.dir / "free-fonts";
    std::filesystem::create_directories(managed);
    std::filesystem::create_directories(free);
    // "gone" was registered by the crashed run in this session; "ended" by a run of a logon
    // session that has ended since, which took the registration along; "stuck" and
    // "free-left" are registered and the session refuses to let them go (in use).
    for (const char* id : {"gone", "ended", "stuck"})
        write_file(managed / (std::string(id) + ".ttf"), "x");
    write_file(managed / "journal.json",
               R"({"ended":{"registered":true,"sha256":""},"gone":{"registered":true,"sha256":""},)"
               R"("stuck":{"registered":true,"sha256":""}})");
    write_file(free / "free-left.ttf", "x");
    write_file(free / "journal.json", R"({"free-left":{"registered":true,"sha256":""}})");
    // Only "gone" is marked in the fake registry; "ended" has a journal entry and a file but no
    // registration, which is the ended-session case.
    fixture.registry->mark_registered(managed / "gone.ttf");
    for (const auto& held : {managed / "stuck.ttf", free / "free-left.ttf"}) {
        fixture.registry->mark_registered(held);
        // fail_remove_of makes every removal of these paths fail with "in use", so they stay
        // registered and their records stay.
        fixture.registry->fail_remove_of(held, "in use");
    }

    // Construction itself runs the clean-up: records whose removal succeeds lose their file and
    // entry, the rest are reported.
    auto state = fixture.make();
    for (const char* id : {"gone", "ended"}) {
        EXPECT_FALSE(std::filesystem::exists(managed / (std::string(id) + ".ttf"))) << id;
        EXPECT_FALSE(state.managed_store.journal().contains(id)) << id;
    }
    EXPECT_FALSE(fixture.registry->is_registered(managed / "gone.ttf"));
    EXPECT_TRUE(std::filesystem::exists(managed / "stuck.ttf"));
    // The managed notice names the held id followed by the fixed Windows-failure text; the free
    // notice is only checked for holding its id.
    ASSERT_TRUE(state.notice.has_value());
    EXPECT_EQ(*state.notice,
              "stuck: Windows 字體操作失敗；關閉使用字體的軟件後重試。"
              "如屬上次異常退出，請參閱復原說明。");
    ASSERT_TRUE(state.free_notice.has_value());
    EXPECT_NE(state.free_notice->find("free-left"), std::string::npos) << *state.free_notice;
    // Both held ids, one from each store, show up together as pending in the snapshot.
    EXPECT_EQ(vakr::service::build_snapshot(state).pending,
              (std::vector<std::string>{"free-left", "stuck"}));
}

// After a new login the session holds nothing of the crashed run: start-up removes every record
// with its file and saves the journals, leaving no notice; then the font files that no record
// names go too, while the free fonts' licence and source files stay.
TEST(NewServiceState, AfterANewLoginNothingIsPendingAndNoFontFileIsLeft) {
    ServiceStateFixture fixture;
    const auto managed = fixture.dir / "managed-fonts";
    const auto free = fixture.dir / "free-fonts";
    std::filesystem::create_directories(managed);
    std::filesystem::create_directories(free);
    write_file(managed / "mk-a.ttf", "x");
    write_file(managed / "journal.json", R"({"mk-a":{"registered":true,"sha256":""}})");
    write_file(free / "free-a.ttf", "x");
    write_file(free / "free-a.LICENSE.txt", "licence");
    write_file(free / "free-a.SOURCE.txt", "source");
    write_file(free / "journal.json", R"({"free-a":{"registered":true,"sha256":""}})");
    // Written by a run that stopped before journalling them.
    write_file(managed / "mk-unrecorded.ttf", "x");
    write_file(free / "free-unrecorded.ttf", "x");

    auto state = fixture.make();
    EXPECT_FALSE(state.notice) << *state.notice;
    EXPECT_FALSE(state.free_notice) << *state.free_notice;
    EXPECT_EQ(vakr::service::build_snapshot(state).pending, std::vector<std::string>{});
    // Both journals are saved back as an empty JSON object once every record is gone.
    EXPECT_EQ(read_file(managed / "journal.json"), "{}");
    EXPECT_EQ(read_file(free / "journal.json"), "{}");
    for (const auto& gone : {managed / "mk-a.ttf", managed / "mk-unrecorded.ttf",
                             free / "free-a.ttf", free / "free-unrecorded.ttf"}) {
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    }
    EXPECT_EQ(read_file(free / "free-a.LICENSE.txt"), "licence");
    EXPECT_EQ(read_file(free / "free-a.SOURCE.txt"), "source");
    // Each was asked about once; nothing was registered, so nothing was announced.
    using Kind = vakr::platform::FakeFontRegistry::CallKind;
    EXPECT_EQ(fixture.registry->calls(),
              (std::vector<vakr::platform::FakeFontRegistry::Call>{
                  {Kind::remove, managed / "mk-a.ttf"}, {Kind::remove, free / "free-a.ttf"}}));
}

// Both due times equal the clock's current time, so the first run_due_refreshes asks for both
// lists at once; online starts true until a refresh finds the service unreachable.
TEST(NewServiceState, StartsSignedOutWithBothRefreshesDue) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    EXPECT_EQ(state.free_due, fixture.clock->now());
    EXPECT_EQ(state.catalogue_due, fixture.clock->now());
    EXPECT_FALSE(state.session.has_value());
    EXPECT_FALSE(state.pending_sign_in.has_value());
    EXPECT_TRUE(state.catalogue.empty());
    EXPECT_EQ(state.sign_in_generation, 0u);
    EXPECT_TRUE(state.online);
    EXPECT_FALSE(state.notice.has_value());
    EXPECT_FALSE(state.free_notice.has_value());
}

// A failing make_client stops construction, and its own text comes back unchanged as the error.
TEST(NewServiceState, ClientFailureEndsTheConstruction) {
    ServiceStateFixture fixture;
    vakr::service::ServiceEnvironment environment{
        .registry = fixture.registry,
        .clock = fixture.clock,
        .make_client = []() -> vakr::Result<vakr::backend::ApiClient> {
            return vakr::fail("無法建立安全連線");
        }};
    auto state = vakr::service::new_service_state(fixture.dir.path(), std::move(environment));
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "無法建立安全連線");
}

}  // namespace
