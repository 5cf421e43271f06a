/*
 * Checks sha256 and sha256_hex against known digests, along with the hex helpers used to print
 * them. Each vector is verified three ways: by sha256_hex directly, by hex_encode of the raw
 * digest, and by comparing hex_decode of the expected text byte by byte with the raw digest. This
 * ties the encoder and decoder to each other. Further cases show that the byte-span and string
 * overloads agree, and they pin the accepted input of hex_decode and is_hex_digits.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex.h"

namespace vakr::base {
namespace {

TEST(Sha256, Fips180Vectors) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // Only the first 20 characters are printed, so the million-byte input does not flood the
        // log.
        EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.substr(0, 20);
        const Sha256Digest raw = sha256(c.input);
        EXPECT_EQ(hex_encode(raw), c.digest);
        const auto decoded = hex_decode(c.digest);
        ASSERT_TRUE(decoded.has_value());
        // std::equal with four iterators also compares lengths, so a decoded result of the wrong
        // size fails.
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), decoded->begin(), decoded->end()));
    }
}

TEST(Sha256, SpanAndTextFormsAgree) {
    // The bytes include 0x00 and values at or above 0x80, which a std::string holds as plain char,
    // so both overloads must treat them as the same bytes.
    const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x10, 0x80, 'a'};
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(sha256(bytes), sha256(text));
    EXPECT_EQ(sha256_hex(bytes), sha256_hex(text));
    // Dropping the first byte, a NUL, must change the digest, so that byte is hashed rather than
    // skipped.
    EXPECT_NE(sha256_hex(text), sha256_hex(text.substr(1)));
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0A, 0xAB, 0xFF, 0x10};
    EXPECT_EQ(hex_encode(bytes), "000aabff10");
    EXPECT_EQ(hex_encode({}), "");
    struct Case {
        std::string text;
        bool ok;
        std::vector<std::uint8_t> bytes;
    };
    // Decoding accepts an even number of hex digits in either case and nothing else. An odd
    // length, a non-hex letter, a leading space and a 0x prefix each fail, and empty text decodes
    // to no bytes.
    const Case cases[] = {
        {"", true, {}},      {"000aabff10", true, bytes}, {"000AABFF10", true, bytes},
        {"0", false, {}},    {"0g", false, {}},           {" 00", false, {}},
        {"0x00", false, {}},
    };
    for (const auto& c : cases) {
        const auto decoded = hex_decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.ok) << c.text;
        if (decoded) {
            EXPECT_EQ(*decoded, c.bytes) << c.text;
        }
    }
}

TEST(Hex, DigitCount) {
    const std::string digest(64, 'a');
    // is_hex_digits needs exactly the given count of characters, all hex digits in either case.
    // One short, one extra or one bad character fails, while empty text with a count of zero
    // passes.
    EXPECT_TRUE(is_hex_digits(digest, 64));
    EXPECT_TRUE(is_hex_digits("0123456789abcdefABCDEF", 22));
    EXPECT_FALSE(is_hex_digits(digest, 63));
    EXPECT_FALSE(is_hex_digits(digest + "a", 64));
    EXPECT_FALSE(is_hex_digits(std::string(63, 'a') + "g", 64));
    EXPECT_TRUE(is_hex_digits("", 0));
}

}  // namespace
}  // namespace vakr::base
