#pragma once
// The checks of one callback request, apart from the socket: framing of the request head and
// the reading of a complete head into a callback outcome.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "oauth/callback_result.h"

namespace vakr::oauth {

// The most read from a connection at once, and the bounds of a head.
inline constexpr std::size_t kReadChunk = 1024;
inline constexpr std::size_t kMaxHeadBytes = 8191;
inline constexpr std::size_t kMaxRequestLineBytes = 4096;
inline constexpr std::size_t kMaxCodeBytes = 512;
inline constexpr std::size_t kMaxErrorChars = 60;

enum class HeadCheck {
    NeedMore,  // read on
    Complete,  // the buffer holds "\r\n\r\n"
    TooLarge,  // answer 431
};

// Looks at the head buffer before the next read.
HeadCheck check_request_head(std::string_view buffer);

// What a connection being read has sent so far: the bytes read into its head, and those that
// wait to be read.
struct SentSoFar {
    std::string_view read;
    std::string_view waiting;
};

// What that says of the connection, in the order in which connections are let go when a
// newcomer finds them all taken. A browser sends its whole request at once, so it is either
// silent for a moment after connecting, or has a request waiting, or is done.
enum class Prospect {
    foreign,  // no callback begins so: its bytes do not start "GET /callback"
    stalled,  // a request's beginning was read, and nothing more comes
    silent,   // nothing yet
    fresh,    // a request's beginning waits to be read, or a whole head was read
};
inline constexpr std::string_view kCallbackRequestStart = "GET /callback";

Prospect prospect_of(const SentSoFar& sent);

// Which of the connections being read (in the order of their arrival; at least one) goes: the
// oldest of the first kind above that there is.
std::size_t connection_to_drop(const std::vector<SentSoFar>& connections);

// True only when `received` is present and equal to `expected` byte for byte. The time taken
// depends on the two lengths only, never on where the texts differ.
bool state_matches(const std::optional<std::string_view>& received, std::string_view expected);

// Reads a complete head (one that holds "\r\n\r\n") into Code, Denied, Failed or HttpError.
CallbackResult parse_callback_request(std::string_view head, std::string_view expected_state);

}  // namespace vakr::oauth
