/*
 * Tests the unpadded base64url codec: encoding writes - and _ where the standard alphabet has +
 * and /, and it never writes =. Decoding accepts only what the encoder could have written and
 * otherwise returns a result that tests false.
 */
#include "base/base64url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vakr::base::base64url_decode;
using vakr::base::base64url_encode;

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Base64url, Rfc4648VectorsWithoutPadding) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        // Where the alphabets differ: standard "+/8=" and "++//".
        {"\xFB\xFF", "-_8"},
        {"\xFB\xEF\xFF", "--__"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64url_encode(c.in), c.out) << c.in;
        auto decoded = base64url_decode(c.out);
        ASSERT_TRUE(decoded) << c.out;
        EXPECT_EQ(*decoded, bytes_of(c.in)) << c.out;
    }
}

// Also refused: padding, the standard alphabet, spaces, lengths of 1 mod 4 such as Z and Zm9vY,
// and non-ASCII bytes.
TEST(Base64url, DecodeRefusesWhatEncodeNeverWrites) {
    for (const char* bad :
         {"Zg==", "Zm9v=", "+/8", "Zm 9v", "Z", "Zm9vY", "Zh", "Zm9", "Zm-", "\xC3\xA9"}) {
        // "Zh" and "Zm9" carry non-zero unused bits; "Zm-" too.
        EXPECT_FALSE(base64url_decode(bad)) << bad;
    }
    // A valid three-character input still decodes, so the refusals above are not blanket ones.
    EXPECT_TRUE(base64url_decode("Zm8"));
}

TEST(Base64url, RoundTripsEveryLengthAndByte) {
    std::vector<std::uint8_t> data;
    for (int n = 0; n < 300; ++n) {
        const std::string text = base64url_encode(data);
        // The unpadded length is ceil(4n/3): 1 byte gives 2 characters, 2 bytes give 3, and 3
        // bytes give 4.
        EXPECT_EQ(text.size(), (data.size() * 4 + 2) / 3);
        EXPECT_EQ(text.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        auto back = base64url_decode(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, data);
        // Because 97 is odd, n·97+13 mod 256 takes every byte value as n runs from 0 to 255.
        data.push_back(static_cast<std::uint8_t>(n * 97 + 13));
    }
}

// (32·4+2)/3 = 43, the length of a 256-bit digest.
TEST(Base64url, ThirtyTwoBytesGiveFortyThreeCharacters) {
    const std::vector<std::uint8_t> digest(32, 0xAB);
    EXPECT_EQ(base64url_encode(digest).size(), 43u);
}

}  // namespace
