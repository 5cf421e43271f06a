#include "fonts/register_font.h"

namespace vakr::fonts {

Status register_font_resource(platform::FontRegistry& registry,
                              const std::filesystem::path& font_file, FontResourceAction action) {
    // The registry's own error is not shown: the user can act only on this advice.
    const Status done = action == FontResourceAction::add
                            ? registry.add_font_resource(font_file)
                            : registry.remove_font_resource(font_file);
    if (!done) {
        return fail(
            "Windows 字體操作失敗；關閉使用字體的軟件後重試。如屬上次異常退出，請參閱復原說明。");
    }
    registry.broadcast_font_change();
    return ok();
}

}  // namespace vakr::fonts
