#pragma once
// Tells the font-change broadcast when this program's toolkit reloaded its fonts because the
// settings daemon bumped Fontconfig/Timestamp: from then on the broadcast's follow-up can be made.

namespace vakr::shell {

// Once, after gtk_init.
void watch_font_settings();

}  // namespace vakr::shell
