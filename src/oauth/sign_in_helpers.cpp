/*
 * Prepares the pieces of one browser sign-in without keeping state between calls. The device name
 * is read through replaceable sources. The tokens come from the platform's random UUIDs, and the
 * PKCE challenge and authorize address are built from values the caller passes in. The browser is
 * launched through a replaceable ProgramStarter, and only for https or loopback addresses.
 */
#include "oauth/sign_in_helpers.h"

#include <array>
#include <cstdint>

#include "base/base64url.h"
#include "base/form_urlencoded.h"
#include "base/sha256.h"
#include "base/url.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/random.h"

namespace vakr::oauth {

DeviceNameSources system_device_name_sources() {
    DeviceNameSources sources;
    sources.environment = [](const char* name) { return platform::environment_variable(name); };
    sources.hostname = []() -> std::optional<std::string> {
        auto run = platform::run_and_capture("hostname", {});
        // A failed start, a signal death and a nonzero exit all count as no name, so
        // host_device_name falls back further.
        if (!run || !run->exited || run->exit_code != 0)
            return std::nullopt;
        return std::move(run->standard_output);
    };
    return sources;
}

std::string host_device_name(const DeviceNameSources& sources) {
    std::string source;
    bool found = false;
    if (sources.environment) {
        // Order sets priority: the first variable that is set, valid UTF-8 and not blank wins, and
        // later ones are not read.
        for (const char* name : {"COMPUTERNAME", "HOSTNAME", "HOST"}) {
            auto value = sources.environment(name);
            if (!value || !base::is_valid_utf8(*value) || base::trim_white_space(*value).empty()) {
                continue;
            }
            source = std::move(*value);
            found = true;
            break;
        }
    }
    // The program runs only when no variable qualified, and its output is not checked for
    // blankness here; the trimming below removes, for example, its trailing newline.
    if (!found && sources.hostname) {
        auto output = sources.hostname();
        if (output && base::is_valid_utf8(*output))
            source = std::move(*output);
    }
    const std::string cleaned = base::remove_control_chars(source);
    const std::string_view name =
        base::utf8_truncate(base::trim_white_space(cleaned), kMaxDeviceNameChars);
    // Nothing left after dropping control characters and trimming, such as output of only spaces
    // and a newline, gives the fallback name.
    if (name.empty())
        return std::string(kFallbackDeviceName);
    return std::string(name);
}

Result<std::string> random_token() {
    std::array<std::uint8_t, 32> bytes{};
    // Two 16-byte UUIDs fill the 32 bytes, and one failed draw aborts the whole token; 32 bytes
    // encode to 43 characters.
    for (std::size_t half = 0; half < 2; ++half) {
        auto uuid = platform::random_uuid_v4();
        if (!uuid)
            return fail(uuid.error());
        std::copy(uuid->bytes.begin(), uuid->bytes.end(), bytes.begin() + half * 16);
    }
    return base::base64url_encode(bytes);
}

std::string pkce_challenge(std::string_view code_verifier) {
    return base::base64url_encode(base::sha256(code_verifier));
}

Result<std::string> build_authorize_url(std::string_view origin, std::string_view redirect_uri,
                                        std::string_view state, std::string_view code_challenge,
                                        std::string_view device_id, std::string_view device_name,
                                        std::string_view platform) {
    auto url = base::Url::parse(origin);
    if (!url)
        return fail("API 位址無效");
    url->set_pathname("/desktop/authorize");
    // Any path and fragment in the origin are replaced, and the query is overwritten below.
    url->set_hash("");
    // The device name is truncated again here, so any name passed in is sent with at most 60
    // characters.
    const std::array<base::FormField, 9> fields{{
        {"response_type", "code"},
        {"client_id", "vakr-font-manager"},
        {"redirect_uri", std::string(redirect_uri)},
        {"state", std::string(state)},
        {"code_challenge", std::string(code_challenge)},
        {"code_challenge_method", "S256"},
        {"device_id", std::string(device_id)},
        {"device_name", std::string(base::utf8_truncate(device_name, kMaxDeviceNameChars))},
        {"platform", std::string(platform)},
    }};
    url->set_encoded_query(base::form_urlencode(fields));
    return url->href();
}

ProgramStarter system_program_starter() {
    return [](const std::string& program, const std::vector<std::string>& arguments) {
        return platform::start_detached(program, arguments);
    };
}

bool open_in_browser(const std::string& address, const ProgramStarter& start) {
    if (!address.starts_with("https://") && !address.starts_with("http://127.0.0.1"))
        return false;
    if (!start)
        return false;
    const platform::CommandLine launcher = platform::browser_launch_command(address);
    // True means only that the launcher started, not that a browser opened the page.
    return start(launcher.program, launcher.arguments).has_value();
}

}  // namespace vakr::oauth
