#pragma once
// Registration of font files for the current logon session only (never installed for good).

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"

namespace vakr::platform {

// What a removal found in the session.
enum class RemoveOutcome {
    removed,         // the session had the font and has let it go
    not_registered,  // the session never had it: not added since this logon session began
};

class FontRegistry {
  public:
    virtual ~FontRegistry() = default;

    // Makes the font file usable by every application of the session. The error text is for
    // diagnosis only; callers show their own message.
    virtual Status add_font_resource(const std::filesystem::path& font_file) = 0;

    // Undoes add_font_resource. A file that this logon session never registered (a registration
    // of an earlier session ended with it) is not_registered; the error is kept for a font that
    // is registered and could not be removed.
    virtual Result<RemoveOutcome> remove_font_resource(const std::filesystem::path& font_file) = 0;

    // Tells running applications that the set of fonts changed.
    virtual void broadcast_font_change() = 0;
};

// The registry of the real session. On Linux it reads XDG_RUNTIME_DIR, XDG_CONFIG_HOME and
// HOME when it is made.
std::unique_ptr<FontRegistry> make_session_font_registry();

}  // namespace vakr::platform
