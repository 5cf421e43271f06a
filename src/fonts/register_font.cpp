#include "fonts/register_font.h"

namespace vakr::fonts {

Status register_font_resource(platform::FontRegistry& registry,
                              const std::filesystem::path& font_file, FontResourceAction action) {
    // Where the registry's own error is for diagnosis only, the user can act only on this advice.
    constexpr const char* kRefused =
        "Windows 字體操作失敗；關閉使用字體的軟件後重試。如屬上次異常退出，請參閱復原說明。";
    const auto refused = [&](const std::string& error) {
        return fail(registry.explains_refusals() ? error : std::string(kRefused));
    };
    if (action == FontResourceAction::add) {
        if (auto added = registry.add_font_resource(font_file); !added)
            return refused(added.error());
    } else {
        auto removed = registry.remove_font_resource(font_file);
        if (!removed)
            return refused(removed.error());
        // Registered by an earlier logon session, which took it along when it ended: the
        // removal is done, and no application saw a change.
        if (*removed == platform::RemoveOutcome::not_registered)
            return ok();
    }
    registry.broadcast_font_change();
    return ok();
}

}  // namespace vakr::fonts
