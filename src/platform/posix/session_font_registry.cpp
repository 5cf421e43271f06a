// Linux has no per-session font table, so the session's fonts are symbolic links in a folder
// under XDG_RUNTIME_DIR (emptied at log-out, like a Windows session), and one fontconfig
// fragment names that folder. Every fontconfig client started afterwards sees the fonts.
//
// The fragment outlives the runtime folder it names, and every fontconfig program of the user
// loads the fonts of that folder. So the runtime folder must be the user's own as the XDG rules
// say (a directory, not a link, owned by the user, mode 0700), and so must the session folder in
// it; otherwise nothing is linked and no fragment names it.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/font_registry.h"
#include "platform/posix/font_change_follow_up.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSessionFolder = "vakr-fonts";
constexpr const char* kFragmentName = "90-vakr-session-fonts.conf";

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
    return fail(what + ": " + error.text);
}

std::string octal_mode(mode_t mode) {
    std::string text = "0000";
    for (int i = 3; i >= 0; --i, mode >>= 3)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
    return text;
}

// A folder that only this user can reach: a real directory, the user's own, mode 0700.
Status check_private_folder(const fs::path& folder, const struct stat& info) {
    const std::string refused = "refusing to link fonts into " + folder.string() + ": ";
    const std::string rule = "; it must be a folder of this user's own with mode 0700";
    if (S_ISLNK(info.st_mode))
        return fail(refused + "it is a symbolic link" + rule);
    if (!S_ISDIR(info.st_mode))
        return fail(refused + "it is not a folder" + rule);
    if (info.st_uid != ::geteuid())
        return fail(refused + "it belongs to user " + std::to_string(info.st_uid) + rule);
    if ((info.st_mode & 07777) != 0700)
        return fail(refused + "it has mode " + octal_mode(info.st_mode & 07777) + rule);
    return ok();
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
        if (runtime.empty())
            return fail("XDG_RUNTIME_DIR is not set; fonts cannot be registered for the session");
        if (!fs::path(runtime).is_absolute()) {
            return fail("refusing to link fonts into XDG_RUNTIME_DIR " + runtime +
                        ": it is not an absolute path");
        }
        struct stat info {};
        if (::lstat(runtime.c_str(), &info) != 0) {
            return from_os(last_os_error(),
                           "refusing to link fonts into XDG_RUNTIME_DIR " + runtime);
        }
        if (auto own = check_private_folder(runtime, info); !own)
            return own;
        const fs::path dir = session_dir();
        if (::lstat(dir.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return from_os(last_os_error(), "cannot read " + dir.string());
            if (!create)
                return ok();
            if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
                return from_os(last_os_error(), "cannot create " + dir.string());
            // The process's umask may have taken bits away; only the owner's are wanted.
            ::chmod(dir.c_str(), 0700);
            if (::lstat(dir.c_str(), &info) != 0)
                return from_os(last_os_error(), "cannot read " + dir.string());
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

// Written when missing or naming another folder, always whole through a rename.
Status ensure_fragment(const SessionPaths& paths) {
    const fs::path& fragment = paths.fragment;
    const std::string wanted = fragment_text(paths.session_dir());
    if (auto existing = read_file_up_to(fragment, wanted.size()); existing && *existing == wanted)
        return ok();
    if (auto made = create_folders(fragment.parent_path()); !made)
        return from_os(made.error(), "cannot create " + fragment.parent_path().string());
    const fs::path staging = fragment.string() + ".tmp";
    auto file = open_file_for_write(staging);
    if (!file)
        return from_os(file.error(), "cannot write " + staging.string());
    if (auto w = file->write_all(wanted); !w)
        return from_os(w.error(), "cannot write fragment");
    if (auto f = file->flush_to_disk(); !f)
        return from_os(f.error(), "cannot flush fragment");
    if (auto c = file->close(); !c)
        return from_os(c.error(), "cannot close fragment");
    if (auto r = rename_replacing(staging, fragment); !r)
        return from_os(r.error(), "cannot write " + fragment.string());
    return ok();
}

class SessionFontRegistry final : public FontRegistry {
  public:
    SessionFontRegistry() {
        if (!paths_.runtime.empty())
            session_dir_ = paths_.session_dir();
        fragment_ = paths_.fragment;
    }

    Status add_font_resource(const fs::path& font_file) override {
        if (session_dir_.empty())
            return fail("XDG_RUNTIME_DIR is not set");
        if (fragment_.empty())
            return fail("neither XDG_CONFIG_HOME nor HOME is set");
        std::error_code ec;
        const fs::path target = fs::absolute(font_file, ec);
        if (ec)
            return fail("cannot resolve " + font_file.string());
        struct stat info {};
        if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return fail("not a font file: " + target.string());
        }
        if (auto own = paths_.check_session_dir(true); !own)
            return own;
        if (auto written = ensure_fragment(paths_); !written)
            return written;

        // Link under a temporary name, then rename over: a reader never sees a half-made link.
        const fs::path link = session_dir_ / link_name_for(target);
        const fs::path staging = link.string() + ".tmp";
        ::unlink(staging.c_str());
        if (::symlink(target.c_str(), staging.c_str()) != 0) {
            return from_os(last_os_error(), "cannot link " + target.string());
        }
        if (auto renamed = rename_replacing(staging, link); !renamed) {
            ::unlink(staging.c_str());
            return from_os(renamed.error(), "cannot link " + target.string());
        }
        return ok();
    }

    Result<RemoveOutcome> remove_font_resource(const fs::path& font_file) override {
        if (session_dir_.empty())
            return fail("XDG_RUNTIME_DIR is not set");
        std::error_code ec;
        const fs::path target = fs::absolute(font_file, ec);
        if (ec)
            return fail("cannot resolve " + font_file.string());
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
                return fail("cannot unregister " + target.string() + ": " + last_os_error().text);
            return RemoveOutcome::removed;
        }
        if (::unlink(link.c_str()) != 0)
            return fail("cannot unregister " + target.string() + ": " + last_os_error().text);
        return RemoveOutcome::removed;
    }

    // Running GTK programs reload their fonts when a settings daemon tells them; the follow-up
    // makes that reload show the current state. Detached: the caller may hold any lock.
    void broadcast_font_change() override {
        if (!session_dir_.empty())
            posix::session_follow_up().changed(session_dir_);
    }

  private:
    SessionPaths paths_;
    fs::path session_dir_;
    fs::path fragment_;
};

}  // namespace

std::unique_ptr<FontRegistry> make_session_font_registry() {
    return std::make_unique<SessionFontRegistry>();
}

Status prepare_session_fonts() {
    const SessionPaths paths;
    if (paths.fragment.empty())
        return fail("neither XDG_CONFIG_HOME nor HOME is set");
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
    return ensure_fragment(paths);
}

void note_font_settings_reloaded() {
    posix::session_follow_up().reloaded();
}

}  // namespace vakr::platform
