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
    // diagnosis only, and callers show their own message, unless explains_refusals().
    virtual Status add_font_resource(const std::filesystem::path& font_file) = 0;

    // Undoes add_font_resource. A file that this logon session never registered (a registration
    // of an earlier session ended with it) is not_registered; the error is kept for a font that
    // is registered and could not be removed.
    virtual Result<RemoveOutcome> remove_font_resource(const std::filesystem::path& font_file) = 0;

    // Tells running applications that the set of fonts changed.
    virtual void broadcast_font_change() = 0;

    // True when the error texts of add and remove are messages for the user that say what is
    // wrong and where (a session folder on Linux that is not the user's own); false when they
    // are for diagnosis only (Windows gives no reason that the user could act on).
    virtual bool explains_refusals() const { return false; }
};

// The registry of the real session. On Linux it reads XDG_RUNTIME_DIR, XDG_CONFIG_HOME and
// HOME when it is made.
std::unique_ptr<FontRegistry> make_session_font_registry();

// Readies the session for the fonts registered later, once at start-up, after the start-up
// clean-up and never before this instance holds its store's lock (it changes what every program
// of the session sees). On Linux: makes the session folder and writes the fontconfig fragment
// that names it (with its conf.d folder), so that a settings daemon started with the next login
// already watches them, and tells a daemon of this login about a fragment it did not know; a
// fragment of ours that names a folder which is refused now is removed; fontconfig's cache of
// the session folder is brought up to date, or removed when the folder is empty. Nothing to do on
// Windows. A failure leaves the first registration to report it.
Status prepare_session_fonts();

// The end of the session's fonts in this process, once every font is removed and just before
// a permitted exit; nothing unless prepare_session_fonts ran. On Linux: no follow-up is left
// half done, fontconfig's cache of the session folder is removed (or brought up to date when
// links remain), and the fragment is removed when its runtime folder lies in a folder that others
// can write (they could make it again once it is gone). Nothing to do on Windows.
void finish_session_fonts();

// Called by a shell whose toolkit has just reloaded its fonts because a settings daemon said
// so: the moment after which the font-change broadcast can finish its work. Nothing on Windows.
void note_font_settings_reloaded();

}  // namespace vakr::platform
