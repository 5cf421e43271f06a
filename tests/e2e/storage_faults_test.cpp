// The real program against the dev service with its data folder on a small file system of its
// own (a tmpfs that the test mounts, so it needs root): a disk too full for a font, a disk with
// room for a font but not for the journal's rewrite, a file system that turns read-only while
// fonts are active, and a device id that cannot be written. What is registered is looked at in
// the session's font folder and, separately, through fc-list, every time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "base/json_read.h"
#include "e2e/support/leftovers.h"
#include "e2e/support/world.h"

namespace vakr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPage = 4096;  // tmpfs hands out whole pages
const std::string k_storage = "本機字體儲存失敗：";
const std::string k_no_space = k_storage + "No space left on device (os error 28)";
const std::string k_read_only = k_storage + "Read-only file system (os error 30)";

std::uint64_t pages(std::uint64_t bytes) {
    return (bytes + kPage - 1) / kPage;
}

std::uint64_t demo_font_size(const std::string& name) {
    return fs::file_size(fs::path(VAKR_SOURCE_DIR) / "frontend" / "public" / "demo" / name);
}

std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// XDG_DATA_HOME on a 1 MiB tmpfs, in a mount namespace of the test's own so that nothing of it
// outlives the test. Both stores' lock files are bind-mounted from outside: a file open for
// writing keeps a file system from being remounted read-only, and the program holds its locks
// open for its whole run.
class SmallDisk {
  public:
    explicit SmallDisk(const Session& session) : session_(session) {}

    ~SmallDisk() {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
    }

    // Empty when the disk is mounted, else why not.
    std::string mount() {
        if (::unshare(CLONE_NEWNS) != 0)
            return errno_text("unshare");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errno_text("making / private");
        const fs::path data = session_.root() / "data";
        if (::mount("vakr-small-disk", data.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            return errno_text("mounting a tmpfs");
        mounts_.push_back(data);
        for (const auto& store : k_store_names) {
            const fs::path lock = session_.app_folder() / store / "manager.lock";
            const fs::path outside = session_.root() / ("lock-" + store);
            fs::create_directories(lock.parent_path());
            vakr::testing::write_file(lock, "");
            vakr::testing::write_file(outside, "");
            if (::mount(outside.c_str(), lock.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return errno_text("binding " + lock.string());
            mounts_.push_back(lock);
        }
        return {};
    }

    std::uint64_t free_bytes() const {
        struct statvfs info {};
        if (::statvfs((session_.root() / "data").c_str(), &info) != 0)
            return 0;
        return info.f_bavail * info.f_frsize;
    }

    // Grows or shrinks a filler file until exactly `bytes` (whole pages) are free.
    void leave_free(std::uint64_t bytes) {
        const fs::path filler = session_.root() / "data" / "filler";
        const std::uint64_t now = free_bytes();
        if (now > bytes) {
            const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ASSERT_GE(fd, 0) << errno_text("filler");
            const std::string block(kPage, 'x');
            for (std::uint64_t left = now - bytes; left > 0; left -= kPage) {
                ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(kPage));
            }
            ::close(fd);
        } else if (now < bytes) {
            const std::uint64_t size = fs::exists(filler) ? fs::file_size(filler) : 0;
            ASSERT_GE(size, bytes - now) << "the program uses more than the room asked for";
            fs::resize_file(filler, size - (bytes - now));
        }
        ASSERT_EQ(free_bytes(), bytes);
    }

    void set_read_only(bool read_only) {
        const fs::path data = session_.root() / "data";
        const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, flags, nullptr), 0)
            << errno_text("remounting");
    }

  private:
    const Session& session_;
    std::vector<fs::path> mounts_;
};

std::optional<std::string> member_text(const std::string& json, const std::string& name) {
    auto value = base::parse_json(json);
    const base::JsonValue* member = value ? value->find(name) : nullptr;
    if (member == nullptr || !member->is_string())
        return std::nullopt;
    return member->as_string();
}

// The registration as seen three ways, each as a set of "store/id".
struct Registration {
    std::set<std::string> linked, listed, journalled;
};

Registration registration(const Session& session) {
    return {linked_store_fonts(session), listed_store_fonts(session),
            journalled_as_registered(session)};
}

// Each store's files with their sizes, and each journal's text.
std::map<std::string, std::uintmax_t> store_files(const Session& session) {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& store : k_store_names) {
        for (const auto& entry : fs::directory_iterator(session.app_folder() / store)) {
            files[store + "/" + entry.path().filename().string()] = entry.file_size();
        }
    }
    return files;
}

std::map<std::string, std::string> journal_texts(const Session& session) {
    std::map<std::string, std::string> texts;
    for (const auto& store : k_store_names) {
        const fs::path path = session.app_folder() / store / "journal.json";
        texts[store] = fs::exists(path) ? vakr::testing::read_file(path) : "<none>";
    }
    return texts;
}

class StorageFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root: the test mounts a small tmpfs of its own as the "
                            "program's data folder and remounts it read-only";
        }
        start_over();
    }

    void TearDown() override {
        disk_.reset();  // before the session's folder goes
        world_.reset();
    }

    // A new session on a new small disk, for each case of a table.
    void start_over() {
        TearDown();
        world_ = std::make_unique<World>();
        disk_ = std::make_unique<SmallDisk>(world_->session());
        const std::string refused = disk_->mount();
        ASSERT_EQ(refused, "") << "running as root, yet the small disk cannot be mounted";
    }

    Session& session() { return world_->session(); }

    std::unique_ptr<Bridge> start() {
        auto bridge = std::make_unique<Bridge>(world_->start_headless());
        // The first tick fetches the free-font list.
        for (int i = 0; i < 50; ++i) {
            if (bridge->call("snapshot").body.find("\"id\":\"free-demo-sans\"") !=
                std::string::npos)
                return bridge;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the free-font list never came";
        return bridge;
    }

    void sign_in(Bridge& bridge) {
        world_->use_approving_browser();
        Answer signed_in = bridge.call("login_browser");
        ASSERT_TRUE(signed_in.ok) << signed_in.raw;
    }

    // Kills the program, gives the disk room again, starts it and expects nothing of the killed
    // run to be left; then closes it, which must exit 0 and leave nothing either.
    void expect_the_next_start_recovers(std::unique_ptr<Bridge> bridge) {
        bridge->program().signal(SIGKILL);
        bridge->program().wait();
        bridge.reset();
        disk_->leave_free(512 * 1024);
        Bridge next(world_->start_headless());
        Answer snapshot = next.call("snapshot");
        ASSERT_TRUE(snapshot.ok) << snapshot.raw;
        EXPECT_EQ(pending_ids(snapshot.body), std::vector<std::string>{}) << snapshot.body;
        EXPECT_EQ(left_behind(session()), std::vector<std::string>{});
        next.program().send_line(R"({"id":"bye","event":"close"})");
        EXPECT_EQ(next.program().wait(), 0);
        EXPECT_EQ(left_behind(session()), std::vector<std::string>{});
    }

    std::unique_ptr<World> world_;
    std::unique_ptr<SmallDisk> disk_;
};

struct Activation {
    std::string name;
    std::string cmd;
    std::string id;
    std::string store;
    std::string font_file;
    std::uint64_t notice_pages;  // the licence and source files a free font brings
};

const Activation k_free = {"free font",  "activate_free", "free-demo-sans",
                           "free-fonts", "demo-sans.ttf", 2};
const Activation k_catalogue = {"catalogue font", "activate",       "mk-demo-serif",
                                "managed-fonts",  "demo-serif.ttf", 0};

// A disk too full for the font file: the storage message, nothing registered, the journals and
// the stores as they were but for an unrecorded, partly written file of that font (and a free
// font's notice files), no staging file. With room again the same activation works.
TEST_F(StorageFaults, ADiskTooFullForTheFontChangesNothingRecorded) {
    auto bridge = start();
    sign_in(*bridge);
    for (const Activation& c : {k_free, k_catalogue}) {
        SCOPED_TRACE(c.name);
        const Registration before = registration(session());
        const auto journals = journal_texts(session());
        const auto files = store_files(session());
        const std::uint64_t size = demo_font_size(c.font_file);
        disk_->leave_free((c.notice_pages + pages(size) - 1) * kPage);

        Answer refused = bridge->call(c.cmd, R"({"id":")" + c.id + R"("})");
        EXPECT_FALSE(refused.ok) << refused.raw;
        EXPECT_EQ(refused.body, k_no_space);
        const Registration after = registration(session());
        EXPECT_EQ(after.linked, before.linked);
        EXPECT_EQ(after.listed, before.listed);
        EXPECT_EQ(journal_texts(session()), journals);
        EXPECT_FALSE(fs::exists(session().app_folder() / c.store / "journal.tmp"));
        auto now = store_files(session());
        const std::string font = c.store + "/" + c.id + ".ttf";
        ASSERT_TRUE(now.contains(font));
        EXPECT_LT(now[font], size) << "the font file is only partly written";
        now.erase(font);
        if (c.notice_pages > 0) {
            EXPECT_TRUE(now.erase(c.store + "/" + c.id + ".LICENSE.txt"));
            EXPECT_TRUE(now.erase(c.store + "/" + c.id + ".SOURCE.txt"));
        }
        EXPECT_EQ(now, files);
        Answer snapshot = bridge->call("snapshot");
        EXPECT_EQ(pending_ids(snapshot.body), std::vector<std::string>{});

        disk_->leave_free(512 * 1024);
        Answer activated = bridge->call(c.cmd, R"({"id":")" + c.id + R"("})");
        EXPECT_TRUE(activated.ok) << activated.raw;
        EXPECT_TRUE(listed_store_fonts(session()).contains(c.store + "/" + c.id));
    }
    expect_the_next_start_recovers(std::move(bridge));
}

// Room for the font file but not for the journal's rewrite, and no room at all for a
// deactivation's: the journal still says at least what is registered, and after a crash the
// next start removes everything.
TEST_F(StorageFaults, NoRoomForTheJournalsRewrite) {
    struct Case {
        std::string name;
        std::string cmd;
        std::string args;
        std::uint64_t room;  // bytes left free for the command
        std::set<std::string> registered_after;
    };
    const std::set<std::string> sans = {"managed-fonts/mk-demo-sans"};
    const std::set<std::string> sans_and_free = {"managed-fonts/mk-demo-sans",
                                                 "free-fonts/free-demo-sans"};
    const Case cases[] = {
        {"activate a free font", "activate_free", R"({"id":"free-demo-sans"})",
         (2 + pages(demo_font_size("demo-sans.ttf"))) * kPage, sans},
        {"activate a catalogue font", "activate", R"({"id":"mk-demo-serif"})",
         pages(demo_font_size("demo-serif.ttf")) * kPage, sans},
        {"deactivate a catalogue font", "deactivate", R"({"id":"mk-demo-sans"})", 0, sans_and_free},
        {"deactivate a free font", "deactivate_free", R"({"id":"free-demo-sans"})", 0,
         sans_and_free},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over();
        auto bridge = start();
        sign_in(*bridge);
        ASSERT_TRUE(bridge->call("activate", R"({"id":"mk-demo-sans"})").ok);
        if (c.cmd.starts_with("deactivate")) {
            ASSERT_TRUE(bridge->call("activate_free", R"({"id":"free-demo-sans"})").ok);
        }
        disk_->leave_free(c.room);

        Answer refused = bridge->call(c.cmd, c.args);
        EXPECT_FALSE(refused.ok) << refused.raw;
        EXPECT_EQ(refused.body, k_no_space);
        const Registration now = registration(session());
        EXPECT_EQ(now.linked, c.registered_after);
        EXPECT_EQ(now.listed, c.registered_after);
        EXPECT_TRUE(std::ranges::includes(now.journalled, now.linked))
            << "the journal must name every registered font";
        expect_the_next_start_recovers(std::move(bridge));
    }
}

// The file system turns read-only while a catalogue and a free font are active: deactivating
// either and the exit fail with the storage message, the journals keep saying exactly what is
// registered, and once the disk is writable again the next start removes everything.
TEST_F(StorageFaults, ReadOnlyWhileFontsAreActive) {
    auto bridge = start();
    sign_in(*bridge);
    ASSERT_TRUE(bridge->call("activate", R"({"id":"mk-demo-serif"})").ok);
    ASSERT_TRUE(bridge->call("activate_free", R"({"id":"free-demo-sans"})").ok);
    const std::set<std::string> both = {"managed-fonts/mk-demo-serif", "free-fonts/free-demo-sans"};
    ASSERT_EQ(listed_store_fonts(session()), both);
    const auto journals = journal_texts(session());
    disk_->set_read_only(true);

    const auto expect_unchanged = [&] {
        const Registration now = registration(session());
        EXPECT_EQ(now.linked, both);
        EXPECT_EQ(now.listed, both);
        EXPECT_EQ(now.journalled, both);
        EXPECT_EQ(journal_texts(session()), journals);
    };
    for (const auto& [cmd, id] : {std::pair{"deactivate", "mk-demo-serif"},
                                  std::pair{"deactivate_free", "free-demo-sans"}}) {
        Answer refused = bridge->call(cmd, std::string(R"({"id":")") + id + R"("})");
        EXPECT_FALSE(refused.ok) << refused.raw;
        EXPECT_EQ(refused.body, k_read_only) << cmd;
        expect_unchanged();
    }

    bridge->program().send_line(R"({"id":"close","event":"close"})");
    auto close = bridge->answer("close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->raw, R"({"id":"close","ok":{"closePrevented":true}})");
    // The exit task runs before the next command; its notice is the sign-out's failure.
    std::optional<std::string> notice;
    for (int i = 0; i < 50 && !notice; ++i) {
        notice = member_text(bridge->call("login_cancel").body, "notice");
        if (!notice)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(notice, "退出前未能清理字體：mk-demo-serif: " + k_read_only);
    EXPECT_FALSE(bridge->program().wait(1s)) << "the program exited without cleaning up";
    expect_unchanged();

    disk_->set_read_only(false);
    expect_the_next_start_recovers(std::move(bridge));
}

// A device id that cannot be written ends the start with 101 and one line naming the cause.
TEST_F(StorageFaults, AnUnwritableDeviceIdEndsTheStartWith101AndOneLine) {
    struct Case {
        std::string name;
        std::function<void(SmallDisk&)> prepare;
        std::string cause;
    };
    const Case cases[] = {
        {"disk full", [](SmallDisk& disk) { disk.leave_free(0); },
         "No space left on device (os error 28)"},
        {"read-only", [](SmallDisk& disk) { disk.set_read_only(true); },
         "Read-only file system (os error 30)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over();
        c.prepare(*disk_);
        Program program(VAKR_E2E_HEADLESS, session());
        program.send_line(R"({"id":1,"cmd":"snapshot"})");
        EXPECT_EQ(program.wait(), 101);
        EXPECT_FALSE(program.read_line(100ms)) << "answered after a failed start";
        EXPECT_EQ(program.standard_error(),
                  "error while setting up the application: " + c.cause + "\n");
        EXPECT_EQ(left_behind(session()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vakr::e2e
