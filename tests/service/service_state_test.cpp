#include "service/service_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/sha256.h"
#include "service/snapshot.h"
#include "support/sparse_file.h"
#include "support/state_fixture.h"

namespace {

using vakr::testing::read_file;
using vakr::testing::StateFixture;
using vakr::testing::write_file;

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

TEST(NewServiceState, MakesAndWritesADeviceIdWhenThereIsNone) {
    StateFixture fixture;
    std::string first;
    {
        auto state = fixture.make();
        first = state.device_id;
        EXPECT_TRUE(is_canonical_uuid(first)) << first;
        EXPECT_EQ(read_file(fixture.dir / "device-id"), first);  // no line end
        EXPECT_EQ(vakr::service::build_snapshot(state).device_id, first);
    }
    auto again = fixture.make();
    EXPECT_EQ(again.device_id, first);
}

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
        StateFixture fixture;
        write_file(fixture.dir / "device-id", c.content);
        auto state = fixture.make();
        EXPECT_EQ(state.device_id, c.expected_id);
        EXPECT_EQ(read_file(fixture.dir / "device-id"), c.content);  // untouched
    }
}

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
        StateFixture fixture;
        write_file(fixture.dir / "device-id", content);
        auto state = fixture.make();
        EXPECT_TRUE(is_canonical_uuid(state.device_id)) << state.device_id;
        EXPECT_EQ(read_file(fixture.dir / "device-id"), state.device_id);
    }
}

TEST(NewServiceState, ReplacesAHugeSparseDeviceId) {
    StateFixture fixture;
    ASSERT_TRUE(
        vakr::testing::make_sparse_file(fixture.dir / "device-id", vakr::testing::kOneTebibyte));
    auto state = fixture.make();
    EXPECT_TRUE(is_canonical_uuid(state.device_id)) << state.device_id;
    EXPECT_EQ(read_file(fixture.dir / "device-id"), state.device_id);
}

TEST(NewServiceState, AHugeSparseJournalInEitherStoreEndsTheConstruction) {
    for (const char* store : {"managed-fonts", "free-fonts"}) {
        SCOPED_TRACE(store);
        StateFixture fixture;
        const auto journal = fixture.dir / store / "journal.json";
        std::filesystem::create_directories(journal.parent_path());
        ASSERT_TRUE(vakr::testing::make_sparse_file(journal, vakr::testing::kOneTebibyte));
        vakr::service::ServiceEnvironment environment{.registry = fixture.registry,
                                                      .clock = fixture.clock};
        auto state = vakr::service::new_service_state(fixture.dir.path(), std::move(environment));
        ASSERT_FALSE(state.has_value());
        EXPECT_EQ(state.error(), "復原記錄過大");
        EXPECT_EQ(std::filesystem::file_size(journal), vakr::testing::kOneTebibyte);
    }
}

TEST(NewServiceState, FailsWithTheSystemTextWhenTheIdCannotBeWritten) {
    StateFixture fixture;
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

TEST(NewServiceState, RefusesASecondInstanceAndLeavesTheFirstAlone) {
    StateFixture fixture;
    auto first = fixture.make();
    const std::string file = vakr::testing::font_file(u"Kept");
    ASSERT_TRUE(first.managed_store.install("kept", file, vakr::base::sha256_hex(file)));

    vakr::service::ServiceEnvironment environment{.registry = fixture.registry,
                                                  .clock = fixture.clock};
    auto second = vakr::service::new_service_state(fixture.dir.path(), std::move(environment));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "VAKR Font Manager 已經開啟，請使用現有視窗");
    EXPECT_TRUE(first.managed_store.active_ids.contains("kept"));
    EXPECT_TRUE(std::filesystem::exists(fixture.dir / "managed-fonts" / "kept.ttf"));
}

TEST(NewServiceState, CleansUpAnEarlierRunAndReportsWhatItCouldNot) {
    StateFixture fixture;
    const auto managed = fixture.dir / "managed-fonts";
    const auto free = fixture.dir / "free-fonts";
    std::filesystem::create_directories(managed);
    std::filesystem::create_directories(free);
    // "gone" was registered by the crashed run; "stuck" is recorded as registered but the
    // session no longer knows it, so removing its registration fails.
    write_file(managed / "gone.ttf", "x");
    write_file(managed / "stuck.ttf", "x");
    write_file(
        managed / "journal.json",
        R"({"gone":{"registered":true,"sha256":""},"stuck":{"registered":true,"sha256":""}})");
    write_file(free / "free-left.ttf", "x");
    write_file(free / "journal.json", R"({"free-left":{"registered":true,"sha256":""}})");
    fixture.registry->mark_registered(managed / "gone.ttf");

    auto state = fixture.make();
    EXPECT_FALSE(std::filesystem::exists(managed / "gone.ttf"));
    EXPECT_FALSE(fixture.registry->is_registered(managed / "gone.ttf"));
    ASSERT_TRUE(state.notice.has_value());
    EXPECT_NE(state.notice->find("stuck"), std::string::npos) << *state.notice;
    ASSERT_TRUE(state.free_notice.has_value());
    EXPECT_EQ(vakr::service::build_snapshot(state).pending,
              (std::vector<std::string>{"free-left", "stuck"}));
}

TEST(NewServiceState, StartsSignedOutWithBothRefreshesDue) {
    StateFixture fixture;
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

TEST(NewServiceState, ClientFailureEndsTheConstruction) {
    StateFixture fixture;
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
