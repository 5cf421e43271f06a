#pragma once
// UTF-8 helpers: validity, character counts and cuts, and the cleaning of outside texts.
//
// "Character" means a Unicode scalar value. The counting, cutting and cleaning functions expect
// valid UTF-8; on invalid input they treat each byte that does not start a valid sequence as one
// character of its own and never read out of bounds.

#include <cstddef>
#include <string>
#include <string_view>

namespace vakr::base {

// True for well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Number of bytes that the UTF-8 form of the scalar value takes (1 to 4; 0 for a surrogate or a
// value above U+10FFFF).
std::size_t utf8_byte_length(char32_t c);

// Appends the UTF-8 form of a scalar value (U+FFFD for a surrogate or a value above U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// Number of characters.
std::size_t utf8_char_count(std::string_view text);

// The longest prefix of at most max_chars characters; never splits a character.
std::string_view utf8_truncate(std::string_view text, std::size_t max_chars);

// True for the control characters that outside texts must not carry: U+0000 to U+001F and U+007F
// to U+009F (the C0 and C1 controls and DEL).
bool is_control_char(char32_t c);

// The text without its control characters (see is_control_char).
std::string remove_control_chars(std::string_view text);

// The text as printable text on one line: each byte of a control character (see
// is_control_char) and every byte that starts no valid character is written as \xNN (upper-case
// hex); everything else stays as it is.
std::string escape_control_chars(std::string_view text);

// True for the characters of the Unicode White_Space property (U+0009 to U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). A byte-order mark
// (U+FEFF) is not white space.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace vakr::base
