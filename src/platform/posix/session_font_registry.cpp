// Linux has no per-session font table, so the session's fonts are symbolic links in a folder
// under XDG_RUNTIME_DIR (emptied at log-out, like a Windows session), and one fontconfig
// fragment names that folder. Every fontconfig client started afterwards sees the fonts.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/font_registry.h"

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

class SessionFontRegistry final : public FontRegistry {
  public:
    SessionFontRegistry() {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (!runtime.empty() && fs::path(runtime).is_absolute()) {
            session_dir_ = fs::path(runtime) / kSessionFolder;
        }
        std::string config = environment("XDG_CONFIG_HOME");
        if (config.empty() || !fs::path(config).is_absolute()) {
            const std::string home = environment("HOME");
            if (!home.empty())
                config = (fs::path(home) / ".config").string();
        }
        if (!config.empty())
            fragment_ = fs::path(config) / "fontconfig" / "conf.d" / kFragmentName;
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
        if (::mkdir(session_dir_.c_str(), 0700) != 0 && errno != EEXIST) {
            return from_os(last_os_error(), "cannot create " + session_dir_.string());
        }
        if (auto written = ensure_fragment(); !written)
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

    // Windows tells running programs through WM_FONTCHANGE. fontconfig clients notice the
    // changed folder on their next rescan, and new clients scan it at start, so nothing to do.
    void broadcast_font_change() override {}

  private:
    std::string fragment_text() const {
        return "<?xml version=\"1.0\"?>\n"
               "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
               "<!-- Fonts that VAKR Font Manager activated for this session. -->\n"
               "<fontconfig>\n  <dir>" +
               xml_escaped(session_dir_.string()) + "</dir>\n</fontconfig>\n";
    }

    // Written when missing or naming another folder, always whole through a rename.
    Status ensure_fragment() {
        const std::string wanted = fragment_text();
        if (auto existing = read_file_up_to(fragment_, wanted.size());
            existing && *existing == wanted) {
            return ok();
        }
        if (auto made = create_folders(fragment_.parent_path()); !made) {
            return from_os(made.error(), "cannot create " + fragment_.parent_path().string());
        }
        const fs::path staging = fragment_.string() + ".tmp";
        auto file = open_file_for_write(staging);
        if (!file)
            return from_os(file.error(), "cannot write " + staging.string());
        if (auto w = file->write_all(wanted); !w)
            return from_os(w.error(), "cannot write fragment");
        if (auto f = file->flush_to_disk(); !f)
            return from_os(f.error(), "cannot flush fragment");
        if (auto c = file->close(); !c)
            return from_os(c.error(), "cannot close fragment");
        if (auto r = rename_replacing(staging, fragment_); !r) {
            return from_os(r.error(), "cannot write " + fragment_.string());
        }
        return ok();
    }

    fs::path session_dir_;
    fs::path fragment_;
};

}  // namespace

std::unique_ptr<FontRegistry> make_session_font_registry() {
    return std::make_unique<SessionFontRegistry>();
}

}  // namespace vakr::platform
