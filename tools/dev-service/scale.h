#pragma once
// Lists at a chosen size for benchmarks, end-to-end tests and the demo run: a catalogue and a
// free-font list of `count` records each, every one with a font file of its own. The files are
// real fonts, made from one template font by renaming its family in the naming table, so each
// has its own bytes and SHA-256 and passes the program's verification.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vakr::devservice {

class DevService;

// The largest lists the program accepts.
inline constexpr std::size_t k_max_scale = 500;

struct ScaledLists {
    std::string catalogue_json;
    std::string free_fonts_json;  // with each file's "sha256" and "bytes"
    std::vector<std::pair<std::string, std::string>> fonts;  // id, file bytes
};

// `template_font` must name its family "VAKR Demo Sans" (the demonstration sans font).
// Catalogue ids are "scale-NNN", free ids "free-scale-NNN", NNN from 001.
std::expected<ScaledLists, std::string> make_scaled_lists(std::size_t count,
                                                          std::string_view template_font);

// The font file with every "VAKR Demo Sans" (and "VAKRDemoSans") in its naming table replaced
// by `family` (and it without spaces), which must be exactly as long; checksums made again.
std::expected<std::string, std::string> rename_font_family(std::string_view template_font,
                                                           std::string_view family);

// Makes the lists and hands them to the service, replacing what it served.
std::expected<void, std::string> serve_scaled_lists(DevService& service, std::size_t count,
                                                    std::string_view template_font);

}  // namespace vakr::devservice
