#pragma once
// A service state on a temporary folder with the recording font registry and a manual clock.

#include <memory>
#include <string>
#include <vector>

#include "backend/api_client.h"
#include "base/clock.h"
#include "fonts/font_info.h"
#include "fonts/free_font.h"
#include "platform/fake/fake_font_registry.h"
#include "service/service_state.h"
#include "support/free_font_record.h"
#include "support/sfnt_builder.h"
#include "support/temp_dir.h"

namespace vakr::testing {

struct ServiceStateFixture {
    TempDir dir;
    std::shared_ptr<platform::FakeFontRegistry> registry =
        std::make_shared<platform::FakeFontRegistry>();
    std::shared_ptr<base::ManualClock> clock = std::make_shared<base::ManualClock>();

    // A state whose client is `client` (by default one for the built-in origin that is never
    // asked anything in these tests).
    service::ServiceState make() const;
    service::ServiceState make(backend::ApiClient client) const;
};

fonts::FontInfo catalogue_font(std::string id, std::string family = "Catalogue Family");

// The catalogue answer for these records, as the service writes it.
std::string catalogue_json(const std::vector<fonts::FontInfo>& fonts);
std::string free_catalogue_json(const std::vector<fonts::FreeFont>& fonts);

}  // namespace vakr::testing
