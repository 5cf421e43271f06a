// The power-cut recorder: it sees every change made through the file layer, and builds from them
// exactly the states that its model of the file system allows, no fewer (the crash-state tests
// of the stores lean on it) and none that the model forbids.

#include "platform/fake/power_cut.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "platform/file.h"
#include "platform/file_lock.h"
#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;

// What a path holds in each state: its content, "/" for a folder, "-" when it is absent.
std::set<std::string> outcomes(const std::vector<DiskImage>& states, const std::string& path) {
    std::set<std::string> seen;
    for (const DiskImage& image : states) {
        auto it = image.nodes.find(path);
        // A folder reports "/" whatever it holds, so an empty file ("") and a folder stay apart in
        // the set.
        seen.insert(it == image.nodes.end() ? "-" : it->second.folder ? "/" : it->second.content);
    }
    return seen;
}

// Opens, writes, optionally flushes and closes; a failed ASSERT here ends only this helper, yet
// still marks the test failed.
void write(const fs::path& path, std::string_view text, bool flush) {
    auto file = open_file_for_write(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(text));
    // The flush decides what a cut may leave: compare the first two cases, where only the
    // unflushed write adds the empty file and the prefix "new ".
    if (flush) {
        ASSERT_TRUE(file->flush_to_disk());
    }
    ASSERT_TRUE(file->close());
}

// One scenario: before builds the start that the recorder takes as durable, changes run while it
// records, and expected is the set of outcomes that path must take over every possible state.
struct Case {
    const char* name;
    std::function<void(const fs::path&)> before;  // the durable start
    std::function<void(const fs::path&)> changes;
    std::string path;
    std::set<std::string> expected;
};

TEST(PowerCutRecorder, StatesOfTheModel) {
    const Case cases[] = {
        {"a flushed file renamed over another",
         [](const fs::path& dir) { vakr::testing::write_file(dir / "j", "old"); },
         [](const fs::path& dir) {
             write(dir / "t", "new text", true);
             ASSERT_TRUE(rename_replacing(dir / "t", dir / "j"));
         },
         "j",
         {"old", "new text"}},
        {"the same without the flush: lost, cut short or kept",
         [](const fs::path& dir) { vakr::testing::write_file(dir / "j", "old"); },
         [](const fs::path& dir) {
             // Unflushed data may be lost or cut short even though the rename itself is recorded,
             // hence four outcomes for "j".
             write(dir / "t", "new text", false);
             ASSERT_TRUE(rename_replacing(dir / "t", dir / "j"));
         },
         "j",
         {"old", "", "new ", "new text"}},
        {"the staging name of that rename",
         [](const fs::path&) {},
         [](const fs::path& dir) {
             // With the flush before the rename, "t" is either absent or complete, never empty or
             // partial.
             write(dir / "t", "new text", true);
             ASSERT_TRUE(rename_replacing(dir / "t", dir / "j"));
         },
         "t",
         {"-", "new text"}},
        {"two flushed renames: any version",
         [](const fs::path&) {},
         [](const fs::path& dir) {
             // Either rename may be undone, so "j" may be absent, "one" or "two".
             write(dir / "t", "one", true);
             ASSERT_TRUE(rename_replacing(dir / "t", dir / "j"));
             write(dir / "t", "two", true);
             ASSERT_TRUE(rename_replacing(dir / "t", dir / "j"));
         },
         "j",
         {"-", "one", "two"}},
        {"a rewrite in place, unflushed",
         [](const fs::path& dir) { vakr::testing::write_file(dir / "f", "old"); },
         [](const fs::path& dir) { write(dir / "f", "newer", false); },
         "f",
         {"old", "", "ne", "newer"}},
        {"a deletion",
         [](const fs::path& dir) { vakr::testing::write_file(dir / "f", "x"); },
         [](const fs::path& dir) { ASSERT_TRUE(delete_file(dir / "f")); },
         "f",
         {"x", "-"}},
        {"a flushed file in a new folder",
         [](const fs::path&) {},
         [](const fs::path& dir) {
             ASSERT_TRUE(create_folders(dir / "a" / "b"));
             write(dir / "a" / "b" / "f", "data", true);
         },
         "a/b/f",
         {"-", "data"}},
        {"that new folder itself",
         [](const fs::path&) {},
         [](const fs::path& dir) {
             ASSERT_TRUE(create_folders(dir / "a" / "b"));
             write(dir / "a" / "b" / "f", "data", true);
         },
         "a/b",
         {"-", "/"}},
        {"a lock file, created and never written",
         [](const fs::path&) {},
         [](const fs::path& dir) { ASSERT_TRUE(LockFile::open(dir / "l")); },
         "l",
         {"-", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh temporary folder and watches only its "watched" subfolder.
        vakr::testing::TempDir top;
        const fs::path dir = top / "watched";
        fs::create_directories(dir);
        c.before(dir);
        // The recorder is made after before() ran, so that content is its durable start and none
        // of it is recorded as a change.
        PowerCutRecorder recorder(dir);
        c.changes(dir);
        recorder.stop();
        const auto changes = recorder.changes();
        // Replaying all changes onto the start must give the disk as read back; a difference means
        // a change went unrecorded.
        EXPECT_EQ(image_after(recorder.start(), changes), DiskImage::read(dir))
            << "the record misses a change";
        // The last argument is how many of the changes had been made when the power went; with 0,
        // as checked below, only the start remains.
        const auto states = power_cut_states(recorder.start(), changes, changes.size());
        EXPECT_EQ(outcomes(states, c.path), c.expected);
        // Before any change only the start is possible.
        EXPECT_EQ(power_cut_states(recorder.start(), changes, 0),
                  std::vector<DiskImage>{recorder.start()});
    }
}

TEST(PowerCutRecorder, OnlyTheWatchedFolderIsRecorded) {
    vakr::testing::TempDir top;
    fs::create_directories(top / "watched");
    PowerCutRecorder recorder(top / "watched");
    // A sibling whose name begins with the watched folder's name; neither its write nor its rename
    // into "other" may be recorded.
    write(top / "watched-not", "o", true);
    ASSERT_TRUE(rename_replacing(top / "watched-not", top / "other"));
    write(top / "watched" / "f", "i", true);
    recorder.stop();
    // Written after stop(), so it must not appear either.
    write(top / "watched" / "g", "after", true);
    std::vector<std::string> seen;
    for (const auto& change : recorder.changes())
        seen.push_back(change.describe());
    // Names are relative to the watched folder, and the one-byte write is "i".
    const std::vector<std::string> expected = {"open f", "write f (1 bytes)", "flush f", "close f"};
    EXPECT_EQ(seen, expected);
}

TEST(PowerCutRecorder, KeptChangesApplyInTheirOrder) {
    // "t" renamed to "j", then a new "t": with the rename undone "j" keeps nothing of "two".
    vakr::testing::TempDir dir;
    PowerCutRecorder recorder(dir.path());
    write(dir / "t", "one", true);
    ASSERT_TRUE(rename_replacing(dir / "t", dir / "j"));
    write(dir / "t", "two", true);
    recorder.stop();
    const auto changes = recorder.changes();
    std::set<std::pair<std::string, std::string>> pairs;
    // Each possible state contributes the pair of what "j" and "t" hold.
    for (const DiskImage& image : power_cut_states(recorder.start(), changes, changes.size())) {
        const auto at = [&](const char* name) {
            auto it = image.nodes.find(name);
            return it == image.nodes.end() ? std::string("-") : it->second.content;
        };
        pairs.insert({at("j"), at("t")});
    }
    // j: the rename kept or not; t: the first file (rename undone), the second, or none.
    const std::set<std::pair<std::string, std::string>> expected = {
        {"-", "-"}, {"-", "one"}, {"-", "two"}, {"one", "-"}, {"one", "two"}};
    EXPECT_EQ(pairs, expected);
}

}  // namespace
}  // namespace vakr::platform
