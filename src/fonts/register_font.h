#pragma once
// The one place where the stores talk to the session's font table.

#include <filesystem>

#include "base/result.h"
#include "platform/font_registry.h"

namespace vakr::fonts {

enum class FontResourceAction { add, remove };

// Adds or removes the registration, then announces the change. Removing a font that this logon
// session does not hold succeeds without an announcement. A refusal gives the registry's own
// message where it explains its refusals, else the message that points the user to the recovery
// guide; nothing is announced.
Status register_font_resource(platform::FontRegistry& registry,
                              const std::filesystem::path& font_file, FontResourceAction action);

}  // namespace vakr::fonts
