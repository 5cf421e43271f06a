#pragma once
// The short HTML page that the browser shows after it has called the loopback receiver.

#include <cstdint>
#include <string>
#include <string_view>

namespace vakr::oauth {

inline constexpr std::string_view kPageSignedIn = "登入完成，可以返回 VAKR Font Manager。";
inline constexpr std::string_view kPageSignInCancelled = "登入已取消，可以返回 VAKR Font Manager。";

// "OK", "Bad Request", ... ; "Error" for a status without a phrase of its own.
std::string_view reason_phrase(std::uint16_t status);

// The page with `text` as its one paragraph (inserted as it is: every caller passes a fixed text).
std::string answer_page_body(std::string_view text);

// The response head for a page of `body_bytes` bytes, ending with the empty line.
std::string answer_page_head(std::uint16_t status, std::size_t body_bytes);

}  // namespace vakr::oauth
