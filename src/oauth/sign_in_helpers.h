#pragma once
// The small steps that prepare a browser sign-in: the device name, the random tokens, the PKCE
// challenge, the authorize address and the browser launch. None of them keeps state.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vakr::oauth {

inline constexpr std::string_view kFallbackDeviceName = "VAKR windows";
inline constexpr std::size_t kMaxDeviceNameChars = 60;

// Where the device name comes from; tests replace both.
struct DeviceNameSources {
    // The value of an environment variable, or nothing when it is unset.
    std::function<std::optional<std::string>(const char* name)> environment;
    // What the "hostname" program printed when it ran and exited with 0, else nothing.
    std::function<std::optional<std::string>()> hostname;
};

// The process environment and the real "hostname" program.
DeviceNameSources system_device_name_sources();

// The computer's name for the service: "COMPUTERNAME", "HOSTNAME", "HOST" (the first that is
// set, valid UTF-8 and not blank), else the output of "hostname"; control characters dropped,
// white space trimmed, at most 60 characters; "VAKR windows" when nothing is left.
std::string host_device_name(const DeviceNameSources& sources = system_device_name_sources());

// 43 characters of URL-safe Base64 standing for two random version-4 UUIDs. Fails only when
// the system's random source does.
Result<std::string> random_token();

// The S256 code challenge of RFC 7636: URL-safe Base64 of the verifier's SHA-256.
std::string pkce_challenge(std::string_view code_verifier);

// The service's authorize address for one attempt, or "API 位址無效" when the origin does not
// parse as a URL.
Result<std::string> build_authorize_url(std::string_view origin, std::string_view redirect_uri,
                                        std::string_view state, std::string_view code_challenge,
                                        std::string_view device_id, std::string_view device_name,
                                        std::string_view platform);

// Starts a program without waiting for it (see platform/process.h); replaceable in tests.
using ProgramStarter =
    std::function<Status(const std::string& program, const std::vector<std::string>& arguments)>;

ProgramStarter system_program_starter();

// Hands `address` to the system's URL handler when it begins with "https://" or
// "http://127.0.0.1". True when the launcher was started.
bool open_in_browser(const std::string& address,
                     const ProgramStarter& start = system_program_starter());

}  // namespace vakr::oauth
