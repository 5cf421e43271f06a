/*
 * Converts bytes to base64, unpadded base64url, form-encoded text and lowercase SHA-256 hex, and
 * decodes padded standard base64. Both base64 encoders share one routine that takes the alphabet
 * and whether to pad. sha256 gets its digest from OpenSSL's EVP_Digest, and sha256_hex and
 * s256_challenge build on it.
 */
#include "dev-service/encoding.h"

#include <openssl/evp.h>

#include <cctype>

#include "dev-service/dev_service.h"

namespace vakr::devservice {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Each group of three bytes packs into 24 bits and gives four six-bit indexes into the alphabet;
// e.g. "Ma" (0x4D 0x61) packs as 0x4D6100 and gives T, W, E, then one '=' when pad is set.
std::string encode(std::string_view bytes, const char* alphabet, bool pad) {
    std::string out;
    std::size_t i = 0;
    auto at = [&](std::size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift : {18, 12, 6, 0})
            out += alphabet[(v >> shift) & 63];
    }
    // rest is 0, 1 or 2: one leftover byte gives two characters and two give three, and padding
    // fills the group to four.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2)
            out += alphabet[(v >> 6) & 63];
        if (pad)
            out.append(3 - rest, '=');
    }
    return out;
}

}  // namespace

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> out{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
}

std::string base64url(std::string_view bytes) {
    return encode(bytes, kUrl, false);
}

std::string base64(std::string_view bytes) {
    return encode(bytes, kStandard, true);
}

// Gathers six bits per character and emits a byte once eight are held, so "TWE=" yields "Ma". The
// base64url characters '-' and '_' are not in the standard alphabet, so text that uses them is
// refused.
std::optional<std::string> from_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    unsigned v = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // Only at the end, at most two.
            if (i + 2 < text.size() || ++padding > 2)
                return std::nullopt;
            continue;
        }
        // A data character after any '=' ends decoding with nullopt.
        if (padding > 0)
            return std::nullopt;
        const char* found = std::char_traits<char>::find(kStandard, 64, c);
        if (found == nullptr)
            return std::nullopt;
        v = (v << 6) | static_cast<unsigned>(found - kStandard);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

// Letters, digits and * - . _ pass through, a space becomes '+', and every other byte becomes %XX
// in uppercase hex; "a b/" gives "a+b%2F".
std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string sha256_hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : sha256(bytes)) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// The 32-byte digest encodes to 43 base64url characters without padding.
std::string s256_challenge(const std::string& verifier) {
    auto d = sha256(verifier);
    return base64url(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace vakr::devservice
