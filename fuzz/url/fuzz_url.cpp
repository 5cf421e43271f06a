// Parses arbitrary text as a URL (alone, and against a base taken from the same input) and
// requires the serialisation to survive a second parse unchanged; also round-trips forms.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/form_urlencoded.h"
#include "base/url.h"

namespace {

using vakr::base::Url;

void require(bool condition) {
    if (!condition)
        std::abort();
}

void check_url(const vakr::Result<Url>& url) {
    if (!url)
        return;
    const std::string href = url->href();
    const auto again = Url::parse(href);
    require(again.has_value());
    require(again->href() == href);
    // The getters are pieces of the serialisation.
    require(href.starts_with(url->protocol()));
    require(href.find(url->pathname()) != std::string::npos);
    (void)url->origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    check_url(Url::parse(text));
    // Everything before the first newline is the base, the rest the input.
    const std::size_t newline = text.find('\n');
    if (newline != std::string_view::npos) {
        const auto base = Url::parse(text.substr(0, newline));
        if (base)
            check_url(Url::parse(text.substr(newline + 1), &*base));
    }

    const auto fields = vakr::base::form_urldecode(text);
    for (const auto& field : fields) {
        require(vakr::base::utf8_decode_lossy(field.name) == field.name);
        require(vakr::base::utf8_decode_lossy(field.value) == field.value);
    }
    require(vakr::base::form_urldecode(vakr::base::form_urlencode(fields)) == fields);
    return 0;
}
