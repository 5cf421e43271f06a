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

// Readies the session for the fonts registered later, once at start-up. On Linux: makes the
// session folder and writes the fontconfig fragment that names it (with its conf.d folder), so
// that a settings daemon started with the next login already watches them; a fragment of ours
// that names a folder which is refused now is removed. Nothing to do on Windows. A failure
// leaves the first registration to report it.
Status prepare_session_fonts();

// Called by a shell whose toolkit has just reloaded its fonts because a settings daemon said
// so: the moment after which the font-change broadcast can finish its work. Nothing on Windows.
void note_font_settings_reloaded();

}  // namespace vakr::platform
