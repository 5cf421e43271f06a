#pragma once
// application/x-www-form-urlencoded as the URL Standard defines it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vakr::base {

struct FormField {
    std::string name;
    std::string value;
    friend bool operator==(const FormField&, const FormField&) = default;
};

// One name or value in the form percent-encode set: ASCII alphanumerics and "*-._" stay,
// space becomes "+", every other byte becomes "%XX" (upper-case hex).
std::string form_urlencode_component(std::string_view text);

// Fields joined as name=value with "&".
std::string form_urlencode(std::span<const FormField> fields);

// Splits on "&", then at the first "="; "+" is a space, percent escapes are decoded and invalid
// UTF-8 in the result becomes U+FFFD. Empty sequences between "&" are skipped.
std::vector<FormField> form_urldecode(std::string_view input);

// UTF-8 decoding as the Encoding Standard does it: every maximal ill-formed subsequence becomes
// one U+FFFD, so the result is always valid UTF-8.
std::string utf8_decode_lossy(std::string_view bytes);

}  // namespace vakr::base
