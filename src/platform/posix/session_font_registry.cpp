// Linux has no per-session font table, so the session's fonts are symbolic links in a folder
// under XDG_RUNTIME_DIR (emptied at log-out, like a Windows session), and one fontconfig
// fragment names that folder. Every fontconfig client started afterwards sees the fonts.
//
// The fragment outlives the runtime folder it names, and every fontconfig program of the user
// loads the fonts of that folder. So the runtime folder must be the user's own as the XDG rules
// say (a directory, not a link, owned by the user, mode 0700), and so must the session folder in
// it; otherwise nothing is linked and no fragment names it. The errors are the user's messages:
// they name the folder and what is wrong with it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/font_registry.h"
#include "platform/posix/font_cache.h"
#include "platform/posix/font_change_follow_up.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSessionFolder = "vakr-fonts";
constexpr const char* kFragmentName = "90-vakr-session-fonts.conf";
constexpr const char* kNoConfigFolder =
    "未設定 XDG_CONFIG_HOME 或 HOME，找不到 fontconfig 設定資料夾，無法為這次登入啟用字體";

// Set once this process has readied the session, which only the instance holding the lock does.
std::atomic<bool> prepared{false};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Two stores may hold files of the same name, so the link name carries a hash of the full path.
std::string link_name_for(const fs::path& absolute_file) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : absolute_file.native()) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        name[static_cast<std::size_t>(i)] = digits[hash & 15];
    return name + "-" + absolute_file.filename().string();
}

Status from_os(const OsError& error, const std::string& what) {
    return fail(what + "：" + error.text);
}

std::string octal_mode(mode_t mode) {
    std::string text = "0000";
    for (int i = 3; i >= 0; --i, mode >>= 3)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
    return text;
}

// A folder that only this user can reach: a real directory, the user's own, mode 0700.
Status check_private_folder(const fs::path& folder, const struct stat& info) {
    const std::string refused = "拒絕在 " + folder.string() + " 放置字體：";
    const std::string rule = "；此資料夾必須屬於目前使用者、不可是連結，權限為 0700";
    if (S_ISLNK(info.st_mode))
        return fail(refused + "它是符號連結" + rule);
    if (!S_ISDIR(info.st_mode))
        return fail(refused + "它不是資料夾" + rule);
    if (info.st_uid != ::geteuid())
        return fail(refused + "它屬於使用者 " + std::to_string(info.st_uid) + rule);
    if ((info.st_mode & 07777) != 0700)
        return fail(refused + "它的權限是 " + octal_mode(info.st_mode & 07777) + rule);
    return ok();
}

// Whether anybody but the user and root could make `folder` again once it is gone: a folder
// above it that others may write (/tmp, say), or one that another user owns.
bool in_shared_parent(const fs::path& folder) {
    for (fs::path above = folder.parent_path();; above = above.parent_path()) {
        struct stat info {};
        if (::stat(above.c_str(), &info) != 0)
            return true;  // cannot tell
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return true;
        if (info.st_uid != 0 && info.st_uid != ::geteuid())
            return true;
        if (above == above.parent_path())
            return false;
    }
}

// fontconfig's rule for the user's data folder, whose "fonts" it always lists.
fs::path data_home() {
    const std::string data = environment("XDG_DATA_HOME");
    if (!data.empty() && fs::path(data).is_absolute())
        return data;
    const std::string home = environment("HOME");
    return home.empty() ? fs::path() : fs::path(home) / ".local" / "share";
}

// Where the session's fonts go and which fragment names them, read from the environment once.
struct SessionPaths {
    SessionPaths() {
        runtime = environment("XDG_RUNTIME_DIR");
        std::string config = environment("XDG_CONFIG_HOME");
        if (config.empty() || !fs::path(config).is_absolute()) {
            const std::string home = environment("HOME");
            if (!home.empty())
                config = (fs::path(home) / ".config").string();
        }
        if (!config.empty())
            fragment = fs::path(config) / "fontconfig" / "conf.d" / kFragmentName;
    }

    fs::path session_dir() const { return fs::path(runtime) / kSessionFolder; }

    // The session folder once XDG_RUNTIME_DIR and the folder itself are the user's own.
    // `create`: makes a missing folder; otherwise a missing one is no error.
    Status check_session_dir(bool create) const {
        if (runtime.empty()) {
            return fail(
                "未設定 XDG_RUNTIME_DIR，無法為這次登入啟用字體；請在桌面登入後啟動 "
                "VAKR Font Manager");
        }
        if (!fs::path(runtime).is_absolute()) {
            return fail("拒絕在 XDG_RUNTIME_DIR " + runtime + " 放置字體：它不是絕對路徑");
        }
        struct stat info {};
        if (::lstat(runtime.c_str(), &info) != 0) {
            return from_os(last_os_error(),
                           "拒絕在 XDG_RUNTIME_DIR " + runtime + " 放置字體：無法讀取此資料夾");
        }
        if (auto own = check_private_folder(runtime, info); !own)
            return own;
        const fs::path dir = session_dir();
        if (::lstat(dir.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return from_os(last_os_error(), "無法讀取 " + dir.string());
            if (!create)
                return ok();
            if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
                return from_os(last_os_error(), "無法建立 " + dir.string());
            // The process's umask may have taken bits away; only the owner's are wanted.
            ::chmod(dir.c_str(), 0700);
            if (::lstat(dir.c_str(), &info) != 0)
                return from_os(last_os_error(), "無法讀取 " + dir.string());
        }
        return check_private_folder(dir, info);
    }

    std::string runtime;
    fs::path fragment;
};

std::string fragment_text(const fs::path& session_dir) {
    return "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
           "<!-- Fonts that VAKR Font Manager activated for this session. -->\n"
           "<fontconfig>\n  <dir>" +
           xml_escaped(session_dir.string()) + "</dir>\n</fontconfig>\n";
}

// A settings daemon picks what it watches from the configuration it loaded when it started or
// last reloaded. A conf.d that did not exist then (the first session in which the program runs)
// is not among it, so a new fragment would go unseen until the next login. The user's own font
// folder always is, also while it does not exist: making it, or touching it, has the daemon
// reload, and from then on it watches the fragment and the session folder too. Running GTK
// programs reload with it; the follow-up touches the folder again in the next whole second for
// those that loaded their configuration in this one.
void announce_fragment() {
    const fs::path base = data_home();
    if (base.empty())
        return;
    const fs::path fonts = base / "fonts";
    struct stat info {};
    if (::lstat(fonts.c_str(), &info) != 0) {
        if (errno != ENOENT || ::mkdir(fonts.c_str(), 0700) != 0)
            return;
    } else if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
               ::utimensat(AT_FDCWD, fonts.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    posix::session_follow_up().announced(fonts);
}

// Written when missing or naming another folder, always whole through a rename.
Status ensure_fragment(const SessionPaths& paths) {
    const fs::path& fragment = paths.fragment;
    const std::string wanted = fragment_text(paths.session_dir());
    if (auto existing = read_file_up_to(fragment, wanted.size()); existing && *existing == wanted)
        return ok();
    const fs::path folder = fragment.parent_path();
    if (auto made = create_folders(folder); !made)
        return from_os(made.error(), "無法建立 fontconfig 設定資料夾 " + folder.string());
    const fs::path staging = fragment.string() + ".tmp";
    const std::string cannot_write = "無法在 " + folder.string() + " 寫入 fontconfig 設定";
    auto file = open_file_for_write(staging);
    if (!file)
        return from_os(file.error(), cannot_write);
    if (auto w = file->write_all(wanted); !w)
        return from_os(w.error(), cannot_write);
    if (auto f = file->flush_to_disk(); !f)
        return from_os(f.error(), cannot_write);
    if (auto c = file->close(); !c)
        return from_os(c.error(), cannot_write);
    if (auto r = rename_replacing(staging, fragment); !r)
        return from_os(r.error(), cannot_write);
    announce_fragment();
    return ok();
}

// Whether the fragment is the one that names `session_dir`, as the program writes it.
bool names_session_dir(const fs::path& fragment, const fs::path& session_dir) {
    const std::string ours = fragment_text(session_dir);
    auto text = read_file_up_to(fragment, ours.size());
    return text && *text == ours;
}

class SessionFontRegistry final : public FontRegistry {
  public:
    SessionFontRegistry() {
        if (!paths_.runtime.empty())
            session_dir_ = paths_.session_dir();
        fragment_ = paths_.fragment;
    }

    Status add_font_resource(const fs::path& font_file) override {
        if (fragment_.empty())
            return fail(kNoConfigFolder);
        std::error_code ec;
        const fs::path target = fs::absolute(font_file, ec);
        if (ec)
            return fail("無法解析字體檔案的路徑 " + font_file.string());
        struct stat info {};
        if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return fail("找不到字體檔案 " + target.string());
        }
        if (auto own = paths_.check_session_dir(true); !own)
            return own;
        if (auto written = ensure_fragment(paths_); !written)
            return written;

        // Link under a temporary name, then rename over: a reader never sees a half-made link.
        const fs::path link = session_dir_ / link_name_for(target);
        const fs::path staging = link.string() + ".tmp";
        ::unlink(staging.c_str());
        const std::string cannot_link = "無法在 " + session_dir_.string() + " 放置字體連結";
        if (::symlink(target.c_str(), staging.c_str()) != 0) {
            return from_os(last_os_error(), cannot_link);
        }
        if (auto renamed = rename_replacing(staging, link); !renamed) {
            ::unlink(staging.c_str());
            return from_os(renamed.error(), cannot_link);
        }
        return ok();
    }

    Result<RemoveOutcome> remove_font_resource(const fs::path& font_file) override {
        std::error_code ec;
        const fs::path target = fs::absolute(font_file, ec);
        if (ec)
            return fail("無法解析字體檔案的路徑 " + font_file.string());
        if (auto own = paths_.check_session_dir(false); !own)
            return fail(own.error());
        const fs::path link = session_dir_ / link_name_for(target);
        if (!is_symbolic_link(link)) {
            // The session folder is the session's font table: without the link the font is not
            // registered (a new login empties the folder). A link still under its staging name
            // is a registration cut off half way, which fontconfig lists all the same.
            const fs::path staging = link.string() + ".tmp";
            if (!is_symbolic_link(staging))
                return RemoveOutcome::not_registered;
            if (::unlink(staging.c_str()) != 0)
                return fail(cannot_unlink(staging, last_os_error()));
            return RemoveOutcome::removed;
        }
        if (::unlink(link.c_str()) != 0)
            return fail(cannot_unlink(link, last_os_error()));
        return RemoveOutcome::removed;
    }

    // Running GTK programs reload their fonts when a settings daemon tells them; the follow-up
    // makes that reload show the current state. Detached: the caller may hold any lock.
    void broadcast_font_change() override {
        if (!session_dir_.empty())
            posix::session_follow_up().changed(session_dir_);
    }

    bool explains_refusals() const override { return true; }

  private:
    static std::string cannot_unlink(const fs::path& link, const OsError& error) {
        return "無法移除字體連結 " + link.string() + "：" + error.text + "；請參閱復原說明";
    }

    SessionPaths paths_;
    fs::path session_dir_;
    fs::path fragment_;
};

}  // namespace

std::unique_ptr<FontRegistry> make_session_font_registry() {
    return std::make_unique<SessionFontRegistry>();
}

Status prepare_session_fonts() {
    prepared = true;
    const SessionPaths paths;
    if (paths.fragment.empty())
        return fail(kNoConfigFolder);
    if (auto own = paths.check_session_dir(true); !own) {
        // A fragment of ours that names a folder which is not the user's own now, or one
        // whose runtime folder is gone, would let whoever makes that folder add fonts to every
        // program of the user.
        if (auto text = read_file_up_to(paths.fragment, 4096);
            text && text->find("VAKR Font Manager") != std::string::npos) {
            (void)delete_file(paths.fragment);
        }
        return own;
    }
    // The start-up clean-up removed the links of an earlier run; a cache that names their
    // fonts may still be there (after a new login there were no links left to remove).
    (void)posix::settle_font_cache(paths.session_dir());
    return ensure_fragment(paths);
}

void finish_session_fonts() {
    if (!prepared)
        return;
    posix::session_follow_up().finish();
    const SessionPaths paths;
    if (!paths.check_session_dir(false))
        return;
    (void)posix::settle_font_cache(paths.session_dir());
    // The usual runtime folder (/run/user/UID) nobody else can make again, and the fragment
    // stays for the settings daemon of the next login.
    if (!paths.fragment.empty() && in_shared_parent(paths.runtime) &&
        names_session_dir(paths.fragment, paths.session_dir())) {
        (void)delete_file(paths.fragment);
    }
}

void note_font_settings_reloaded() {
    posix::session_follow_up().reloaded();
}

}  // namespace vakr::platform
