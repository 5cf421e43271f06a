#include <filesystem>
#include <optional>

#include "integration/support/session_fonts.h"
#include "support/scoped_env.h"
#include "support/sfnt_builder.h"
#include "support/temp_dir.h"

namespace vakr::testing {

namespace fs = std::filesystem;

// The session registry links fonts into a folder under XDG_RUNTIME_DIR and names it in a
// fontconfig fragment under XDG_CONFIG_HOME.
struct SessionFonts::Impl {
    Impl()
        : runtime(prepared(xdg / "runtime", fs::perms::owner_all)),
          config(prepared(xdg / "config")),
          runtime_env("XDG_RUNTIME_DIR", runtime.c_str()),
          config_env("XDG_CONFIG_HOME", config.c_str()) {}

    static fs::path prepared(const fs::path& dir, std::optional<fs::perms> mode = {}) {
        fs::create_directories(dir);
        // The registry takes only a runtime folder of the user's own, with mode 0700.
        if (mode)
            fs::permissions(dir, *mode, fs::perm_options::replace);
        return dir;
    }

    TempDir xdg;
    fs::path runtime;
    fs::path config;
    ScopedEnv runtime_env;
    ScopedEnv config_env;
};

SessionFonts::SessionFonts() : impl_(std::make_unique<Impl>()) {}
SessionFonts::~SessionFonts() = default;

// A family counts when a link of the session folder leads to a file that holds its name.
std::vector<std::u16string> SessionFonts::shown(const std::vector<std::u16string>& families) const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(impl_->runtime)) {
        if (entry.is_symlink())
            files.push_back(read_file(entry.path()));
    }
    std::vector<std::u16string> out;
    for (const auto& family : families) {
        const std::string name = utf16be(family);
        for (const auto& file : files) {
            if (file.find(name) != std::string::npos) {
                out.push_back(family);
                break;
            }
        }
    }
    return out;
}

}  // namespace vakr::testing
