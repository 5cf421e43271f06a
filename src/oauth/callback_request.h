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

// What the first bytes that a connection sent say of it.
enum class HeadStart {
    foreign,  // no callback begins so: "GET /callback" is not how they start
    silent,   // nothing yet
    request,  // the beginning of "GET /callback", or all of it and more
};
inline constexpr std::string_view kCallbackRequestStart = "GET /callback";

HeadStart classify_head_start(std::string_view sent);

// Which of the connections being read goes when a newcomer finds them all taken, given what
// each has sent so far (in the order of their arrival; at least one): the oldest foreign one,
// else the oldest silent one, else the oldest. A browser sends its whole request at once, so a
// connection that has just arrived has sent it or nothing, and is the last of its kind to go.
std::size_t connection_to_drop(const std::vector<std::string_view>& sent);

// True only when `received` is present and equal to `expected` byte for byte. The time taken
// depends on the two lengths only, never on where the texts differ.
bool state_matches(const std::optional<std::string_view>& received, std::string_view expected);

// Reads a complete head (one that holds "\r\n\r\n") into Code, Denied, Failed or HttpError.
CallbackResult parse_callback_request(std::string_view head, std::string_view expected_state);

}  // namespace vakr::oauth
