// The real program killed while it asks the session to add or remove a font: the journal then
// holds the record with "unconfirmed", and the session may hold no link, the link under the
// name it is made under before its rename into place, or the finished link. The next start
// must remove everything in each case. The states are made from a real run's files, since a
// kill cannot be aimed between two system calls.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "e2e/support/leftovers.h"
#include "e2e/support/world.h"

namespace vakr::e2e {
namespace {

namespace fs = std::filesystem;

TEST(CrashRecovery, AKillDuringARegistrationCallIsUndoneByTheNextStart) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& link)> session;  // what the kill left of the link
        std::size_t listed;  // fonts that fontconfig lists before the restart
    };
    const Case cases[] = {
        {"before the session was asked, or after it removed the font",
         [](const fs::path& link) { fs::remove(link); }, 0},
        {"half way: the link under its staging name",
         [](const fs::path& link) { fs::rename(link, link.string() + ".tmp"); }, 1},
        {"after the session added the font", [](const fs::path&) {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Session& session = world.session();
        {
            Bridge bridge(world.start_headless());
            bool listed = false;
            for (int i = 0; i < 50 && !listed; ++i) {
                listed = bridge.call("snapshot").body.find("\"id\":\"free-demo-sans\"") !=
                         std::string::npos;
                if (!listed)
                    std::this_thread::sleep_for(100ms);
            }
            ASSERT_TRUE(listed) << "the free-font list never came";
            ASSERT_TRUE(bridge.call("activate_free", R"({"id":"free-demo-sans"})").ok);
            bridge.program().signal(SIGKILL);
            bridge.program().wait();
        }
        const fs::path journal = session.app_folder() / "free-fonts" / "journal.json";
        std::string text = vakr::testing::read_file(journal);
        const auto end = text.rfind("}}");
        ASSERT_NE(end, std::string::npos) << text;
        vakr::testing::write_file(journal, text.insert(end, ",\"unconfirmed\":true"));
        std::vector<fs::path> links;
        for (const auto& entry : fs::directory_iterator(session.font_folder()))
            links.push_back(entry.path());
        ASSERT_EQ(links.size(), 1u);
        c.session(links.front());
        EXPECT_EQ(listed_store_fonts(session).size(), c.listed);

        Bridge next(world.start_headless());
        Answer snapshot = next.call("snapshot");
        ASSERT_TRUE(snapshot.ok) << snapshot.raw;
        EXPECT_EQ(pending_ids(snapshot.body), std::vector<std::string>{}) << snapshot.body;
        EXPECT_EQ(left_behind(session), std::vector<std::string>{});
        next.program().send_line(R"({"id":"bye","event":"close"})");
        EXPECT_EQ(next.program().wait(), 0);
    }
}

}  // namespace
}  // namespace vakr::e2e
