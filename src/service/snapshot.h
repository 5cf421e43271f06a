#pragma once
// The one JSON object that every command but login_url answers with: everything the window
// shows. A plain value that shares nothing with the state it was built from.

#include <optional>
#include <string>
#include <vector>

#include "backend/config.h"
#include "fonts/font_info.h"
#include "fonts/free_font.h"
#include "service/service_state.h"

namespace vakr::service {

struct Snapshot {
    bool native = true;
    bool dev_tools = false;
    backend::Config config;
    std::string device_id;
    std::optional<std::string> email;
    std::vector<fonts::CatalogueEntry> fonts;
    std::vector<fonts::FontEntry> free_fonts;
    std::optional<std::string> free_notice;
    std::vector<std::string> pending;  // ascending byte order, each id once
    std::optional<std::string> notice;
    bool online = true;

    bool operator==(const Snapshot&) const = default;
};

// Copies what the window needs; the caller holds the state's lock.
Snapshot build_snapshot(const ServiceState& state);

// Compact JSON: exactly the eleven members, in declaration order, absent texts as null.
std::string serialize_snapshot(const Snapshot& snapshot);

}  // namespace vakr::service
