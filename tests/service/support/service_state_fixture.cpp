/*
 * Builds ServiceStates for service tests on the fixture's temporary folder, using its fake font
 * registry and manual clock, and writes catalogue lists as JSON text. make() with no argument
 * first creates a client from the default config, then hands it to make(client). make(client)
 * wraps that client in a factory that the state can call. Every failure becomes a
 * std::runtime_error, so a broken setup stops the test where the state is made.
 */
#include "service/support/service_state_fixture.h"

#include <stdexcept>

#include "backend/config.h"
#include "base/json_write.h"

namespace vakr::testing {

service::ServiceState ServiceStateFixture::make() const {
    auto client = backend::ApiClient::create(backend::default_config());
    if (!client)
        throw std::runtime_error(client.error());
    return make(std::move(*client));
}

service::ServiceState ServiceStateFixture::make(backend::ApiClient client) const {
    service::ServiceEnvironment environment{
        .registry = registry,
        .clock = clock,
        .make_client = [client]() -> Result<backend::ApiClient> { return client; },
    };
    auto state = service::new_service_state(dir.path(), std::move(environment));
    if (!state)
        throw std::runtime_error(state.error());
    return std::move(*state);
}

// The family defaults to "Catalogue Family" as declared in the header.
fonts::FontInfo catalogue_font(std::string id, std::string family) {
    fonts::FontInfo info;
    info.id = std::move(id);
    info.name = "Name of " + info.id;
    info.family = std::move(family);
    info.category = "serif";
    return info;
}

std::string catalogue_json(const std::vector<fonts::FontInfo>& fonts) {
    std::string out = "[";
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (i > 0)
            out += ',';
        // Each object writes straight into out, and close() ends it before the next comma is
        // added.
        base::JsonObjectWriter object(out);
        fonts::serialize_font_info_flat(fonts[i], object);
        object.close();
    }
    return out + "]";
}

std::string free_catalogue_json(const std::vector<fonts::FreeFont>& fonts) {
    std::string out = "[";
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (i > 0)
            out += ',';
        // Each FreeFont is wrapped in a FontEntry so that it goes through the same entry writer
        // the service uses.
        fonts::FontEntry entry{fonts[i]};
        // The entry writer adds the four flags, which a reader of the list ignores.
        fonts::serialize_font_entry(entry, out);
    }
    return out + "]";
}

}  // namespace vakr::testing
