// The Linux session's font registration as an ordinary user meets it, through the real headless
// program: a second start that the lock refuses leaves the running one's registration alone, no
// fontconfig cache names a font once the program has ended (or after a kill, once it has started
// again), every refusal of the session folder names the folder and what is wrong, and the
// program's folders are the user's alone after every start.
//
// fontconfig run as root keeps its caches in /var/cache/fontconfig, where the program writes
// none, so as root (CI) these tests run the program, and fontconfig, as an unprivileged user:
// VAKR_TEST_USER, else "nobody".

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/world.h"

namespace vakr::e2e {
namespace {

namespace fs = std::filesystem;

const std::string k_headless = VAKR_E2E_HEADLESS;
const std::string k_family = "VAKR Demo Sans";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Who runs the program: this user, or when that is root, an unprivileged one.
struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    bool switched = false;
};

User ordinary_user() {
    if (::geteuid() != 0)
        return {::geteuid(), ::getegid(), false};
    const char* wanted = std::getenv("VAKR_TEST_USER");
    const std::string name = wanted != nullptr && *wanted != '\0' ? wanted : "nobody";
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr || entry->pw_uid == 0)
        throw std::runtime_error("no unprivileged user " + name + " (set VAKR_TEST_USER)");
    return {entry->pw_uid, entry->pw_gid, true};
}

// The session as that user's own: its folders (and so its HOME and runtime folder) are theirs.
void hand_over(const Session& session, const User& user) {
    if (!user.switched)
        return;
    const auto give = [&](const fs::path& path) {
        if (::lchown(path.c_str(), user.uid, user.gid) != 0)
            throw std::runtime_error("cannot give " + path.string() + " away");
    };
    give(session.root());
    for (const auto& entry : fs::recursive_directory_iterator(session.root()))
        give(entry.path());
}

// `argv` run as the user in the session's environment; `unset` names variables it goes without.
std::unique_ptr<Program> start_as(const User& user, const Session& session,
                                  std::vector<std::string> argv,
                                  const std::vector<std::string>& unset = {}) {
    std::vector<std::string> prefix;
    if (user.switched) {
        prefix = {"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                  "--clear-groups", "--"};
    }
    if (!unset.empty()) {
        prefix.push_back("/usr/bin/env");
        for (const std::string& name : unset) {
            prefix.push_back("-u");
            prefix.push_back(name);
        }
    }
    if (prefix.empty()) {
        const std::string program = argv.front();
        argv.erase(argv.begin());
        return std::make_unique<Program>(program, session, argv);
    }
    prefix.insert(prefix.end(), argv.begin(), argv.end());
    const std::string program = user.switched ? "/usr/bin/setpriv" : prefix.front();
    if (!user.switched)
        prefix.erase(prefix.begin());
    return std::make_unique<Program>(program, session, prefix);
}

// The font files that a fontconfig program of the user started now lists from the session.
std::vector<std::string> listed_as(const User& user, const Session& session) {
    auto fc_list = start_as(user, session, {"/usr/bin/fc-list", "--format=%{file}\n"});
    std::vector<std::string> files;
    while (auto line = fc_list->read_line(20s)) {
        if (line->starts_with(session.root().string()))
            files.push_back(*line);
    }
    fc_list->wait();
    std::sort(files.begin(), files.end());
    return files;
}

fs::path fragment_of(const Session& session) {
    return session.root() / "config" / "fontconfig" / "conf.d" / "90-vakr-session-fonts.conf";
}

fs::path cache_folder_of(const Session& session) {
    return session.root() / "cache" / "fontconfig";
}

// The files of the user's fontconfig cache, by name, with their contents.
std::map<std::string, std::string> caches(const Session& session) {
    std::map<std::string, std::string> out;
    if (fs::exists(cache_folder_of(session))) {
        for (const auto& entry : fs::directory_iterator(cache_folder_of(session)))
            out[entry.path().filename().string()] = vakr::testing::read_file(entry.path());
    }
    return out;
}

// The name of the session folder's cache file with a digest of its bytes (the bytes themselves
// are no reading matter). Only that folder's: fontconfig programs, the tests' fc-list among
// them, may write the caches of the user's other font folders whenever they find them stale.
std::map<std::string, std::size_t> cache_digests(const Session& session) {
    std::map<std::string, std::size_t> out;
    for (const auto& [name, content] : caches(session)) {
        if (contains(content, session.font_folder().string()))
            out[name] = std::hash<std::string>{}(content);
    }
    return out;
}

// The cache digests once nothing has changed them for a while: the program's own follow-up
// rewrites the cache after each of its touches, for some seconds after a change, the longest
// pause between two of them 3.5 s (FollowUpTimes::verify).
std::map<std::string, std::size_t> settled_cache_digests(const Session& session) {
    auto last = cache_digests(session);
    auto unchanged_since = std::chrono::steady_clock::now();
    const auto give_up = unchanged_since + 30s;
    while (std::chrono::steady_clock::now() - unchanged_since < 4500ms &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(100ms);
        auto now = cache_digests(session);
        if (now != last) {
            last = std::move(now);
            unchanged_since = std::chrono::steady_clock::now();
        }
    }
    return last;
}

// The cache files that name a font of the session folder (its path or its family), as `strings`
// shows them to any user who can read the folder.
std::vector<std::string> caches_naming_a_font(const Session& session) {
    std::vector<std::string> naming;
    for (const auto& [name, content] : caches(session)) {
        if (contains(content, session.font_folder().string() + "/") || contains(content, k_family))
            naming.push_back(name);
    }
    return naming;
}

bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::unique_ptr<Bridge> start_program(const User& user, const Session& session,
                                      const std::vector<std::string>& unset = {}) {
    return std::make_unique<Bridge>(start_as(user, session, {k_headless}, unset));
}

// Snapshots until the free-font list, which the first tick fetches, is in.
bool free_list_loaded(Bridge& bridge) {
    return wait_until([&] { return contains(bridge.call("snapshot").body, "free-demo-sans"); }, 5s);
}

void close(Bridge& bridge) {
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0) << bridge.program().standard_error();
}

// A scene whose session is the user's own; `set_up` arranges its folders before it is handed
// over.
struct UserScene {
    explicit UserScene(const std::function<void(Session&)>& set_up = {}) {
        if (set_up)
            set_up(session);
        hand_over(session, user);
    }
    World world;
    Session& session = world.session();
    User user = ordinary_user();
};

// The program as the user with the free demonstration font active, once the fontconfig cache
// of the session folder names it (what these tests look for afterwards); none on failure.
std::unique_ptr<Bridge> start_with_the_font_active(const UserScene& scene) {
    auto bridge = start_program(scene.user, scene.session);
    if (!free_list_loaded(*bridge)) {
        ADD_FAILURE() << "the free-font list never came";
        return nullptr;
    }
    const Answer activated = bridge->call("activate_free", R"({"id":"free-demo-sans"})");
    if (!activated.ok) {
        ADD_FAILURE() << activated.raw;
        return nullptr;
    }
    if (!wait_until([&] { return !caches_naming_a_font(scene.session).empty(); }, 5s)) {
        ADD_FAILURE() << "no cache of the session folder names the font";
        return nullptr;
    }
    return bridge;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(SessionRegistration, AStartThatTheLockRefusesChangesNothingOfTheRunningOnes) {
    UserScene scene;
    Session& session = scene.session;
    const User& user = scene.user;
    auto first = start_with_the_font_active(scene);
    ASSERT_TRUE(first);
    const std::string fragment = vakr::testing::read_file(fragment_of(session));
    const auto listed = listed_as(user, session);
    ASSERT_EQ(listed.size(), 1u);
    const auto cached = settled_cache_digests(session);
    // Let a start that is not refused be told apart: it would make these private again.
    const std::vector<fs::path> folders = {session.app_folder(),
                                           session.app_folder() / "managed-fonts"};
    for (const fs::path& folder : folders) {
        fs::permissions(folder,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                        fs::perm_options::replace);
    }

    const fs::path other_runtime = session.root() / "other-runtime";
    fs::create_directory(other_runtime);
    fs::permissions(other_runtime, fs::perms::owner_all, fs::perm_options::replace);
    hand_over(session, user);
    struct Case {
        const char* name;
        std::function<void()> set_up;
        std::vector<std::string> unset;
    };
    const std::vector<Case> cases = {
        {"without XDG_RUNTIME_DIR", [] {}, {"XDG_RUNTIME_DIR"}},
        {"with another runtime folder",
         [&] { session.extra["XDG_RUNTIME_DIR"] = other_runtime.string(); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set_up();
        auto second = start_as(user, session, {k_headless}, c.unset);
        EXPECT_EQ(second->wait(), 101);
        EXPECT_TRUE(contains(second->standard_error(), k_already_open)) << second->standard_error();
        session.extra.erase("XDG_RUNTIME_DIR");

        EXPECT_EQ(vakr::testing::read_file(fragment_of(session)), fragment);
        EXPECT_EQ(listed_as(user, session), listed);
        EXPECT_EQ(cache_digests(session), cached);
        for (const fs::path& folder : folders)
            EXPECT_EQ(mode_of(folder), 0750u) << folder;
        EXPECT_TRUE(fs::is_empty(other_runtime));
    }
    // The first instance goes on as it was, and still removes its font at exit.
    const Answer deactivated = first->call("deactivate_free", R"({"id":"free-demo-sans"})");
    EXPECT_TRUE(deactivated.ok) << deactivated.raw;
    close(*first);
    EXPECT_TRUE(listed_as(user, session).empty());
}

// Every user can read the user's fontconfig cache: once the program has ended, none of it may
// name a font it had activated; after a kill, the next start takes care of it.
TEST(SessionRegistration, NoFontconfigCacheNamesAFontOnceTheProgramIsDone) {
    enum class End { close, kill_and_restart, kill_new_login_and_restart };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"close", End::close},
        {"kill, then a start in the same login", End::kill_and_restart},
        {"kill, then a start after a new login", End::kill_new_login_and_restart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserScene scene;
        Session& session = scene.session;
        const User& user = scene.user;
        {
            auto bridge = start_with_the_font_active(scene);
            ASSERT_TRUE(bridge);
            if (c.end == End::close) {
                close(*bridge);
            } else {
                bridge->program().terminate();
                ASSERT_EQ(bridge->program().wait(), 128 + SIGKILL);
            }
        }
        if (c.end != End::close) {
            ASSERT_FALSE(caches_naming_a_font(session).empty()) << "a kill cleans nothing";
            if (c.end == End::kill_new_login_and_restart) {
                session.new_login();
                hand_over(session, user);
            }
            auto next = start_program(user, session);
            ASSERT_TRUE(next->call("snapshot").ok);
            EXPECT_EQ(caches_naming_a_font(session), std::vector<std::string>{})
                << "the start after the kill left the earlier run's cache";
            close(*next);
        }
        EXPECT_EQ(caches_naming_a_font(session), std::vector<std::string>{});
        EXPECT_TRUE(listed_as(user, session).empty());
    }
}

// Where the session folder, or what names it, is refused, the activation says which folder and
// why, in the program's language, with nothing of Windows.
TEST(SessionRegistration, EveryRefusalOfTheSessionFolderNamesItAndWhy) {
    struct Case {
        const char* name;
        std::function<void(Session&)> set_up;
        std::vector<std::string> unset;
        std::function<std::vector<std::string>(const Session&)> said;
    };
    const auto conf_d = [](const Session& session) { return fragment_of(session).parent_path(); };
    const std::vector<Case> cases = {
        {"vakr-fonts at 0755",
         [](Session& session) {
             fs::create_directory(session.font_folder());
             fs::permissions(session.font_folder(),
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec,
                             fs::perm_options::replace);
         },
         {},
         [](const Session& session) {
             return std::vector<std::string>{session.font_folder().string(), "0755", "0700"};
         }},
        {"XDG_RUNTIME_DIR unset",
         [](Session&) {},
         {"XDG_RUNTIME_DIR"},
         [](const Session&) { return std::vector<std::string>{"未設定 XDG_RUNTIME_DIR"}; }},
        {"conf.d a link to /etc/fonts/conf.d",
         [&](Session& session) {
             fs::create_directories(conf_d(session).parent_path());
             fs::create_directory_symlink("/etc/fonts/conf.d", conf_d(session));
         },
         {},
         [&](const Session& session) {
             return std::vector<std::string>{conf_d(session).string(), "(os error 13)"};
         }},
        {"conf.d a dangling link",
         [&](Session& session) {
             fs::create_directories(conf_d(session).parent_path());
             fs::create_directory_symlink(session.root() / "nowhere", conf_d(session));
         },
         {},
         [&](const Session& session) {
             return std::vector<std::string>{conf_d(session).string(), "(os error"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserScene scene(c.set_up);
        Session& session = scene.session;
        const User& user = scene.user;
        auto bridge = start_program(user, session, c.unset);
        ASSERT_TRUE(free_list_loaded(*bridge));
        const Answer refused = bridge->call("activate_free", R"({"id":"free-demo-sans"})");
        ASSERT_FALSE(refused.ok) << refused.raw;
        for (const std::string& part : c.said(session))
            EXPECT_TRUE(contains(refused.body, part)) << refused.body << " lacks " << part;
        EXPECT_FALSE(contains(refused.body, "Windows")) << refused.body;
        EXPECT_TRUE(listed_as(user, session).empty());
        close(*bridge);
        EXPECT_FALSE(fs::exists("/etc/fonts/conf.d/90-vakr-session-fonts.conf"));
    }
}

// Folders that an earlier version made open to others are the user's alone after a start.
TEST(SessionRegistration, TheProgramsFoldersAreTheUsersAloneAfterAStart) {
    const auto folders = [](const Session& session) {
        return std::vector<fs::path>{session.app_folder(), session.app_folder() / "managed-fonts",
                                     session.app_folder() / "free-fonts"};
    };
    UserScene scene([&](Session& session) {
        for (const fs::path& folder : folders(session)) {
            fs::create_directories(folder);
            fs::permissions(folder,
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::replace);
        }
    });
    auto bridge = start_program(scene.user, scene.session);
    ASSERT_TRUE(bridge->call("snapshot").ok);
    for (const fs::path& folder : folders(scene.session))
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    close(*bridge);
}

}  // namespace
}  // namespace vakr::e2e
