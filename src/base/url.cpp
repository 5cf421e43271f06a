/*
 * Parses and serialises URLs the way the WHATWG URL Standard does, in the form browsers use, and
 * exposes the parts as accessor strings. Url::parse and the three setters all drive one state
 * machine, UrlParser::run, which walks the input one byte at a time and fills the Url's scheme,
 * credentials, host, port, path segments, query and fragment directly. Host text found along the
 * way is handed to parse_host. That helper chooses between the IPv6, opaque, IPv4 and IDNA domain
 * paths; the last uses libidn2. Every failure at any depth becomes the single message kInvalid.
 */
#include "base/url.h"

#include <idn2.h>

#include <array>

#include "base/form_urlencoded.h"
#include "base/hex.h"

namespace vakr::base {

namespace {

// The one message this file returns for any failure, so callers never learn which rule rejected
// the input.
constexpr std::string_view kInvalid = "網址無效";

// ---- character classes ----------------------------------------------------------------------

bool is_alpha(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_hex(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alnum(int c) {
    return is_alpha(c) || is_digit(c);
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
int hex_value(int c) {
    return hex_digit_value(static_cast<char>(c));
}

enum class EncodeSet { kC0, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// A byte outside printable ASCII is in every set, so UTF-8 sequences are always escaped byte by
// byte. Within printable ASCII each set adds its own characters, and the userinfo set holds all of
// the path set's and more.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E)
        return true;  // C0 controls, DEL and every non-ASCII byte
    switch (set) {
        case EncodeSet::kC0:
            return false;
        case EncodeSet::kFragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::kQuery:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::kSpecialQuery:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::kPath:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                   c == '^' || c == '`' || c == '{' || c == '}';
        case EncodeSet::kUserinfo:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                   c == '^' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' ||
                   c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' ||
                   c == '|';
    }
    return false;
}

// Appends each byte unchanged or as '%' plus two upper-case hex digits, high nibble first. For
// example, byte 0xC3 becomes "%C3" in every set, and ' ' becomes "%20" in every set except kC0.
void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

// These bytes may not appear in an opaque host, the kind used by non-special schemes; an IPv6 host
// skips this check because it is bracketed.
bool is_forbidden_host(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Domains add every C0 control, '%' and DEL to the forbidden host bytes, so a percent sign that
// survives decoding still rejects the name.
bool is_forbidden_domain(unsigned char c) {
    return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Only these five schemes have a default port; a port equal to it is never stored and never
// printed.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

// ---- hosts ----------------------------------------------------------------------------------

// An IPv4 number in decimal, octal ("0" prefix) or hex ("0x" prefix); values above 2^32 are
// clamped there, which is enough to reject them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    // An empty part (as in "1..2") is not a number, so the whole IPv4 parse fails on it.
    if (in.empty())
        return std::nullopt;
    int radix = 10;
    // "0x" or "0X" selects hex, and a leading "0" followed by more digits selects octal, while a
    // lone "0" stays decimal. A bare "0x" leaves nothing to loop over and yields 0.
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : in) {
        int digit;
        if (radix == 16 && is_hex(c)) {
            digit = hex_value(c);
        } else if (radix == 10 && is_digit(c)) {
            digit = c - '0';
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        // Clamping keeps the uint64 from overflowing on long digit strings and keeps the value
        // above 2^32, so every range check in parse_ipv4 still rejects it.
        if (value > (1ull << 32))
            value = (1ull << 32) + 1;
    }
    return value;
}

// Always returns at least one part: "" gives [""], "a." gives ["a", ""] and "a..b" gives ["a", "",
// "b"].
std::vector<std::string_view> split_dots(std::string_view in) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = in.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(in.substr(start));
            return parts;
        }
        parts.push_back(in.substr(start, dot - start));
        start = dot + 1;
    }
}

// A single trailing dot is ignored, so "1.2.3.4." still ends in a number. "" and "." return false
// because their only remaining part is empty.
bool ends_in_a_number(std::string_view in) {
    auto parts = split_dots(in);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // A purely decimal last label counts even when it is too large, so "a.99999999999" goes on to
    // parse_ipv4 and fails rather than being kept as a domain name.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view in) {
    auto parts = split_dots(in);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail(std::string(kInvalid));
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n)
            return fail(std::string(kInvalid));
        numbers.push_back(*n);
    }
    // Every part except the last must fit one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return fail(std::string(kInvalid));
    // The last number fills all the bytes not taken by the others: below 2^8 with four parts,
    // below 2^24 with two, and below 2^32 with one.
    if (numbers.back() >= (1ull << (8 * (5 - numbers.size()))))
        return fail(std::string(kInvalid));
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    // Always printed as four dotted decimal bytes, most significant first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift)
            out += '.';
    }
    return out;
}

// Parses the text between the brackets into eight 16-bit pieces, then prints them in canonical
// form: lower-case hex, no leading zeros, brackets included. `compress` records the piece index
// where "::" appeared.
Result<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    // -1 marks the end of the input, so look-ahead past the end needs no separate bounds checks.
    auto at = [&](std::size_t i) -> int { return i < in.size() ? in[i] : -1; };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return fail(std::string(kInvalid));
        p += 2;
        // A leading "::" moves to piece 1 and records compress = 1; a single leading ':' is an
        // error.
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8)
            return fail(std::string(kInvalid));
        // A ':' met at the start of a piece is the second colon of "::", and only one "::" is
        // allowed.
        if (at(p) == ':') {
            if (compress != -1)
                return fail(std::string(kInvalid));
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // At most four hex digits make one piece; a fifth digit then fails the separator check
        // below.
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return fail(std::string(kInvalid));
            p -= length;
            // The IPv4 tail needs two free pieces, so it can only start at piece 6 or earlier.
            if (piece > 6)
                return fail(std::string(kInvalid));
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail(std::string(kInvalid));
                    }
                }
                if (!is_digit(at(p)))
                    return fail(std::string(kInvalid));
                while (is_digit(at(p))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return fail(std::string(kInvalid));
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255)
                        return fail(std::string(kInvalid));
                    ++p;
                }
                // Two consecutive numbers share one piece: 1.2 becomes 0x0102.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return fail(std::string(kInvalid));
            break;
        }
        // A ':' must be followed by more input; a trailing single colon as in "1:" fails.
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1)
                return fail(std::string(kInvalid));
        } else if (at(p) != -1) {
            return fail(std::string(kInvalid));
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // Moves the pieces written after "::" to the end. For "1::2", the array is [1,0,2,0,...] with
    // piece = 3 and compress = 2; one swap moves the 2 to index 7, giving [1,0,0,0,0,0,0,2].
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail(std::string(kInvalid));
    }

    // Serialise: the first longest run of two or more zero pieces becomes "::".
    int best = -1, best_len = 1;
    // best_len starts at 1, so only runs of two or more zeros count, and the strict ">" keeps the
    // first of two runs of equal length.
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        // "::" is written in full only at index 0. Elsewhere the previous piece already wrote a
        // ':'. So [1,0,0,0,0,0,0,2] prints "[1::2]", and a run that reaches the end prints "1::".
        if (i == best) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        std::string hex;
        unsigned v = address[i];
        do {
            hex.insert(hex.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += hex;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// Lossy decoding changes the string exactly when some bytes are not valid UTF-8, so equality
// proves validity.
bool valid_utf8(std::string_view in) {
    return utf8_decode_lossy(in) == in;
}

// The characters whose handling differs between transitional and nontransitional UTS #46
// processing (sharp s, capital sharp s, final sigma, ZWNJ, ZWJ).
bool has_deviation_character(std::string_view utf8) {
    // A plain substring search for each encoded character.
    for (std::string_view d :
         {"\xC3\x9F", "\xE1\xBA\x9E", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"})
        if (utf8.find(d) != std::string_view::npos)
            return true;
    return false;
}

// libidn2 allocates `out`. It is freed on every path, including after a failed first attempt that
// may still have set it.
Result<std::string> idna_to_ascii(const std::string& domain) {
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL);
    if (rc == IDN2_DISALLOWED && !has_deviation_character(domain)) {
        // libidn2 adds IDNA2008's stricter repertoire to nontransitional processing (it
        // refuses symbols such as U+2603). Without deviation characters both modes of UTS #46
        // map alike, and its transitional mode checks the UTS #46 repertoire alone. Other
        // refusals (bidi, joiners, hyphens) stand: that mode would skip some of those checks.
        if (out)
            idn2_free(out);
        out = nullptr;
        rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_TRANSITIONAL);
    }
    if (rc != IDN2_OK) {
        if (out)
            idn2_free(out);
        return fail(std::string(kInvalid));
    }
    // Copied into a std::string before freeing, then lower-cased so that the ASCII result compares
    // byte for byte.
    std::string result = out;
    idn2_free(out);
    for (char& c : result)
        c = to_lower(c);
    return result;
}

// Domain to ASCII with the URL Standard's options (UTS #46, no STD3 rules, no hyphen checks,
// nontransitional). ASCII names are only lower-cased: "xn--" labels pass as they are written.
Result<std::string> domain_to_ascii(std::string_view domain) {
    // A name that is pure ASCII never reaches libidn2; it is only lower-cased.
    bool ascii = true;
    std::string lower;
    lower.reserve(domain.size());
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        lower += to_lower(c);
    }
    std::string result;
    if (ascii) {
        result = std::move(lower);
    } else {
        // Checked first: a NUL would cut the name short on its way into libidn2.
        for (char c : domain)
            if (is_forbidden_domain(static_cast<unsigned char>(c)))
                return fail(std::string(kInvalid));
        auto mapped = idna_to_ascii(std::string(domain));
        if (!mapped)
            return mapped;
        result = std::move(*mapped);
    }
    if (result.empty())
        return fail(std::string(kInvalid));
    // Checked again on the mapped result, because IDNA output, or an ASCII name, may still hold
    // forbidden bytes.
    for (char c : result)
        if (is_forbidden_domain(static_cast<unsigned char>(c)))
            return fail(std::string(kInvalid));
    return result;
}

// `opaque` is true for non-special schemes. Their hosts are only checked and escaped, never
// decoded, mapped or read as IPv4.
Result<std::string> parse_host(std::string_view in, bool opaque) {
    // A host that starts with '[' must end with ']' and holds IPv6 only. "[" alone fails on the
    // back() test.
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2)
            return fail(std::string(kInvalid));
        return parse_ipv6(in.substr(1, in.size() - 2));
    }
    if (opaque) {
        for (char c : in)
            if (is_forbidden_host(static_cast<unsigned char>(c)))
                return fail(std::string(kInvalid));
        std::string out;
        // Only controls and non-ASCII bytes are escaped here, so "%41" stays "%41" in an opaque
        // host.
        percent_encode_into(out, in, EncodeSet::kC0);
        return out;
    }
    // Special hosts are percent-decoded first, so "ex%61mple.com" becomes "example.com" before
    // mapping.
    const std::string domain = percent_decode(in);
    if (!valid_utf8(domain))
        return fail(std::string(kInvalid));
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return ascii;
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

// ---- path helpers ---------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
    // Two characters: a letter and ':' or '|'. The '|' form is rewritten to ':' when it becomes
    // the first file path segment.
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// A drive letter counts only when it is the whole remainder or is followed by a slash, backslash,
// '?' or '#'. "C:x" does not count.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    if (s.size() == 2)
        return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// ASCII-only case folding, used for the "%2e" spellings of a dot.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(a[i]) != to_lower(b[i]))
            return false;
    return true;
}

// Matched against the segment after path escaping; '%' is not escaped, so "%2E" arrives unchanged.
bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

}  // namespace

// ---- the state machine ----------------------------------------------------------------------

enum class State {
    // One state per step of the URL Standard's basic parser. The same enum also marks the entry
    // points the setters use.
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
};

// The Url members are written directly, so after run returns false they may hold a partly parsed
// URL. Url::parse discards it; the setters do not.
class UrlParser {
  public:
    // Runs the basic URL parser on `url`, from `start` (the scheme start state unless a setter
    // overrides it). Returns false on failure.
    static bool run(std::string_view raw, const Url* base, Url& url, State start, bool override);

  private:
    static void shorten_path(Url& url) {
        if (url.scheme_ == "file" && url.path_.size() == 1 &&
            is_normalized_windows_drive_letter(url.path_[0]))
            return;
        if (!url.path_.empty())
            url.path_.pop_back();
    }
};

// Input has been reduced to bytes, and `p` indexes them. A state that sets `--p` has the same
// byte, or the end marker, read again by the next state; `++p` skips a byte already examined.
bool UrlParser::run(std::string_view raw, const Url* base, Url& url, State state, bool override) {
    // Leading and trailing C0 controls and spaces go (not for setters), and so do every tab and
    // newline; invalid UTF-8 is decoded to U+FFFD as a browser would when it reads the bytes.
    std::string_view trimmed = raw;
    // Setters keep leading and trailing spaces: set_search(" a") keeps the space, which the query
    // encoding then writes as "%20".
    if (!override) {
        while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20)
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20)
            trimmed.remove_suffix(1);
    }
    std::string input;
    input.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != '\t' && c != '\n' && c != '\r')
            input += c;
    input = utf8_decode_lossy(input);

    // `buffer` collects the text of the current component. The three flags carry authority and
    // host facts across loop iterations.
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input.size());
    // Yields -1 for any index outside the input, so look-ahead and rewinds to p = -1 never index
    // out of range.
    auto at = [&](std::ptrdiff_t i) -> int {
        return i >= 0 && i < size ? static_cast<unsigned char>(input[i]) : -1;
    };
    auto special = [&] { return is_special_scheme(url.scheme_); };

    // The end marker (-1 at p == size) is handed to each state until one consumes it without
    // rewinding; only then does the check after the switch end the loop.
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = at(p);  // -1 is the end of input
        switch (state) {
            case State::kSchemeStart:
                if (is_alpha(c)) {
                    buffer += to_lower(static_cast<char>(c));
                    state = State::kScheme;
                } else if (!override) {
                    state = State::kNoScheme;
                    --p;
                } else {
                    return false;
                }
                break;

            case State::kScheme:
                if (is_alnum(c) || c == '+' || c == '-' || c == '.') {
                    buffer += to_lower(static_cast<char>(c));
                } else if (c == ':') {
                    // The scheme is taken lower-cased from the buffer. Whether it is special then
                    // decides the state that follows.
                    url.scheme_ = buffer;
                    buffer.clear();
                    if (url.scheme_ == "file") {
                        state = State::kFile;
                    } else if (special() && base && base->scheme_ == url.scheme_) {
                        state = State::kSpecialRelativeOrAuthority;
                    } else if (special()) {
                        state = State::kSpecialAuthoritySlashes;
                    } else if (at(p + 1) == '/') {
                        state = State::kPathOrAuthority;
                        ++p;
                    } else {
                        // Any other non-special scheme, such as "mailto:a", gets an opaque path
                        // held as a single string in path_[0].
                        url.opaque_path_ = true;
                        url.path_.assign(1, std::string());
                        state = State::kOpaquePath;
                    }
                } else if (!override) {
                    // What was read was not a scheme after all, so parsing restarts from the first
                    // byte in kNoScheme; the loop's increment turns -1 into 0.
                    buffer.clear();
                    state = State::kNoScheme;
                    p = -1;
                } else {
                    return false;
                }
                break;

            case State::kNoScheme:
                // Without a base, or with a base that has an opaque path, only a fragment-only
                // reference like "#x" can be resolved.
                if (!base || (base->opaque_path_ && c != '#'))
                    return false;
                if (base->opaque_path_ && c == '#') {
                    url.scheme_ = base->scheme_;
                    url.path_ = base->path_;
                    url.opaque_path_ = true;
                    url.query_ = base->query_;
                    url.fragment_ = std::string();
                    state = State::kFragment;
                } else if (base->scheme_ != "file") {
                    state = State::kRelative;
                    --p;
                } else {
                    state = State::kFile;
                    --p;
                }
                break;

            case State::kSpecialRelativeOrAuthority:
                if (c == '/' && at(p + 1) == '/') {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::kRelative;
                    --p;
                }
                break;

            case State::kPathOrAuthority:
                if (c == '/') {
                    state = State::kAuthority;
                } else {
                    state = State::kPath;
                    --p;
                }
                break;

            // The base is non-null here, because every route into kRelative checks or requires it.
            case State::kRelative:
                url.scheme_ = base->scheme_;
                if (c == '/') {
                    state = State::kRelativeSlash;
                } else if (special() && c == '\\') {
                    state = State::kRelativeSlash;
                } else {
                    // The reference starts as a full copy of the base. A '?' replaces the query, a
                    // '#' keeps it, and the end keeps everything. Anything else drops the query
                    // and the base's last segment, so base path ["a","b"] with "c" ends as
                    // ["a","c"].
                    url.username_ = base->username_;
                    url.password_ = base->password_;
                    url.host_ = base->host_;
                    url.port_ = base->port_;
                    url.path_ = base->path_;
                    url.query_ = base->query_;
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::kQuery;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::kFragment;
                    } else if (c != -1) {
                        url.query_.reset();
                        shorten_path(url);
                        state = State::kPath;
                        --p;
                    }
                }
                break;

            case State::kRelativeSlash:
                // Two slashes, or backslashes for special schemes, begin a new authority. A single
                // slash keeps the base's authority and starts the path from the root.
                if (special() && (c == '/' || c == '\\')) {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::kAuthority;
                } else {
                    url.username_ = base->username_;
                    url.password_ = base->password_;
                    url.host_ = base->host_;
                    url.port_ = base->port_;
                    state = State::kPath;
                    --p;
                }
                break;

            // Special URLs tolerate missing slashes: "http:example.com" still reads an authority,
            // and any extra slashes are skipped in the next state.
            case State::kSpecialAuthoritySlashes:
                if (c == '/' && at(p + 1) == '/') {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::kSpecialAuthorityIgnoreSlashes;
                    --p;
                }
                break;

            case State::kSpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::kAuthority;
                    --p;
                }
                break;

            case State::kAuthority:
                if (c == '@') {
                    // A second '@' means the earlier one belonged to the credentials. For "a@b@h",
                    // the buffer "b" becomes "%40b" and the username becomes "a%40b".
                    if (at_sign_seen)
                        buffer.insert(0, "%40");
                    at_sign_seen = true;
                    // The first ':' across all credential text splits username from password;
                    // later colons are escaped into the password.
                    for (char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode_into(password_token_seen ? url.password_ : url.username_,
                                            std::string_view(&b, 1), EncodeSet::kUserinfo);
                    }
                    buffer.clear();
                } else if (c == -1 || c == '/' || c == '?' || c == '#' ||
                           (special() && c == '\\')) {
                    if (at_sign_seen && buffer.empty())
                        return false;
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::kHost;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::kHost:
                // `inside_brackets` keeps the colons of an IPv6 literal from starting a port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty())
                        return false;
                    auto host = parse_host(buffer, !special());
                    if (!host)
                        return false;
                    url.host_ = std::move(*host);
                    buffer.clear();
                    state = State::kPort;
                } else if (c == -1 || c == '/' || c == '?' || c == '#' ||
                           (special() && c == '\\')) {
                    --p;
                    if (special() && buffer.empty())
                        return false;
                    auto host = parse_host(buffer, !special());
                    if (!host)
                        return false;
                    url.host_ = std::move(*host);
                    buffer.clear();
                    state = State::kPathStart;
                } else {
                    if (c == '[')
                        inside_brackets = true;
                    if (c == ']')
                        inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;

            case State::kPort:
                if (is_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == -1 || c == '/' || c == '?' || c == '#' ||
                           (special() && c == '\\')) {
                    if (!buffer.empty()) {
                        // The check after each digit keeps the value at most 655359, so uint32
                        // never overflows. "99999" is refused once it passes 65535.
                        std::uint32_t port = 0;
                        for (char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            if (port > 65535)
                                return false;
                        }
                        const auto fallback = default_port(url.scheme_);
                        if (fallback && *fallback == port) {
                            url.port_.reset();
                        } else {
                            url.port_ = static_cast<std::uint16_t>(port);
                        }
                        buffer.clear();
                    }
                    state = State::kPathStart;
                    --p;
                } else {
                    // Any other character, as in "h:8a", fails the whole parse.
                    return false;
                }
                break;

            case State::kFile:
                // A file URL always has a host, empty by default.
                url.scheme_ = "file";
                url.host_ = std::string();
                if (c == '/' || c == '\\') {
                    state = State::kFileSlash;
                } else if (base && base->scheme_ == "file") {
                    url.host_ = base->host_;
                    url.path_ = base->path_;
                    url.query_ = base->query_;
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::kQuery;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::kFragment;
                    } else if (c != -1) {
                        url.query_.reset();
                        // A reference that starts with a drive letter replaces the base path
                        // entirely instead of resolving relative to it.
                        if (!starts_with_windows_drive_letter(std::string_view(input).substr(p))) {
                            shorten_path(url);
                        } else {
                            url.path_.clear();
                        }
                        state = State::kPath;
                        --p;
                    }
                } else {
                    state = State::kPath;
                    --p;
                }
                break;

            case State::kFileSlash:
                if (c == '/' || c == '\\') {
                    state = State::kFileHost;
                } else {
                    if (base && base->scheme_ == "file") {
                        url.host_ = base->host_;
                        if (!starts_with_windows_drive_letter(
                                std::string_view(input).substr(p < size ? p : size)) &&
                            !base->path_.empty() &&
                            is_normalized_windows_drive_letter(base->path_[0]))
                            url.path_.push_back(base->path_[0]);
                    }
                    state = State::kPath;
                    --p;
                }
                break;

            case State::kFileHost:
                if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (!override && is_windows_drive_letter(buffer)) {
                        // The buffer is kept: it becomes the first path segment.
                        state = State::kPath;
                    } else if (buffer.empty()) {
                        url.host_ = std::string();
                        state = State::kPathStart;
                    } else {
                        auto host = parse_host(buffer, !special());
                        if (!host)
                            return false;
                        if (*host == "localhost")
                            host->clear();
                        url.host_ = std::move(*host);
                        buffer.clear();
                        state = State::kPathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::kPathStart:
                // Special URLs always go on to a path, and a first slash or backslash is consumed
                // as its separator.
                if (special()) {
                    state = State::kPath;
                    if (c != '/' && c != '\\')
                        --p;
                } else if (!override && c == '?') {
                    url.query_ = std::string();
                    state = State::kQuery;
                } else if (!override && c == '#') {
                    url.fragment_ = std::string();
                    state = State::kFragment;
                } else if (c != -1) {
                    state = State::kPath;
                    if (c != '/')
                        --p;
                } else if (override && !url.host_) {
                    url.path_.emplace_back();
                }
                break;

            case State::kPath:
                // In setter mode '?' and '#' are ordinary path bytes, and the path set escapes
                // them: set_pathname("a?b") gives "/a%3Fb".
                if (c == -1 || c == '/' || (special() && c == '\\') ||
                    (!override && (c == '?' || c == '#'))) {
                    const bool slash = c == '/' || (special() && c == '\\');
                    // ".." removes the last segment. At the end of input an empty segment is
                    // added, so "a/b/.." yields ["a",""] and pathname "/a/".
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        if (!slash)
                            url.path_.emplace_back();
                    } else if (is_single_dot(buffer)) {
                        if (!slash)
                            url.path_.emplace_back();
                    } else {
                        // Only the first segment of a file path is normalised, from "C|" to "C:".
                        if (url.scheme_ == "file" && url.path_.empty() &&
                            is_windows_drive_letter(buffer))
                            buffer[1] = ':';
                        url.path_.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query_ = std::string();
                        state = State::kQuery;
                    } else if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::kFragment;
                    }
                } else {
                    const char ch = static_cast<char>(c);
                    // Bytes are escaped one at a time, so a multi-byte character becomes
                    // consecutive %XX triples.
                    percent_encode_into(buffer, std::string_view(&ch, 1), EncodeSet::kPath);
                }
                break;

            case State::kOpaquePath:
                if (c == '?') {
                    url.query_ = std::string();
                    state = State::kQuery;
                } else if (c == '#') {
                    url.fragment_ = std::string();
                    state = State::kFragment;
                } else if (c == ' ') {
                    // A space right before the query or fragment would be lost on a reparse.
                    const int next = at(p + 1);
                    url.path_[0] += (next == '?' || next == '#') ? "%20" : " ";
                } else if (c != -1) {
                    const char ch = static_cast<char>(c);
                    percent_encode_into(url.path_[0], std::string_view(&ch, 1), EncodeSet::kC0);
                }
                break;

            case State::kQuery:
                // The raw query is gathered first and escaped in one pass. Special schemes also
                // escape '\'': "a b'c" becomes "a%20b%27c". For setters '#' stays in the query as
                // "%23".
                if ((!override && c == '#') || c == -1) {
                    percent_encode_into(*url.query_, buffer,
                                        special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
                    buffer.clear();
                    if (c == '#') {
                        url.fragment_ = std::string();
                        state = State::kFragment;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::kFragment:
                if (c != -1) {
                    const char ch = static_cast<char>(c);
                    percent_encode_into(*url.fragment_, std::string_view(&ch, 1),
                                        EncodeSet::kFragment);
                }
                break;
        }
        // Ends only after a state has handled the end marker without rewinding to a real byte.
        if (p >= size)
            break;
    }
    return true;
}

// ---- the public face ------------------------------------------------------------------------

Result<Url> Url::parse(std::string_view input, const Url* base) {
    Url url;
    // Url::parse discards the partly filled url on failure, and the caller gets only kInvalid.
    if (!UrlParser::run(input, base, url, State::kSchemeStart, false))
        return fail(std::string(kInvalid));
    return url;
}

// The base text is parsed as an absolute URL, with no base of its own. Its failure message is
// passed through unchanged.
Result<Url> Url::parse(std::string_view input, std::string_view base) {
    auto parsed_base = parse(base);
    if (!parsed_base)
        return parsed_base;
    return parse(input, &*parsed_base);
}

bool Url::is_special() const {
    return is_special_scheme(scheme_);
}

std::string Url::protocol() const {
    return scheme_ + ":";
}

std::string Url::hostname() const {
    return host_.value_or(std::string());
}

std::string Url::port() const {
    return port_ ? std::to_string(*port_) : std::string();
}

// Appends ":port" only for a stored, non-default port; there is no host string without a host.
std::string Url::host() const {
    if (!host_)
        return {};
    return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}

// An opaque path is returned as its single string. Otherwise each segment gets a leading '/':
// ["a",""] gives "/a/", and an empty path gives "".
std::string Url::pathname() const {
    if (opaque_path_)
        return path_.empty() ? std::string() : path_[0];
    std::string out;
    for (const std::string& segment : path_) {
        out += '/';
        out += segment;
    }
    return out;
}

// An absent query and an empty one both give "", so "?" alone cannot be told apart here; href
// keeps that difference.
std::string Url::search() const {
    return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
    return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

std::string Url::href() const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        if (has_credentials()) {
            out += username_;
            if (!password_.empty())
                out += ":" + password_;
            out += '@';
        }
        out += host();
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        // Without "/." the path "//x" would read back as a host.
        out += "/.";
    }
    out += pathname();
    // A present but empty query or fragment still writes its "?" or "#", so href round-trips.
    if (query_)
        out += "?" + *query_;
    if (fragment_)
        out += "#" + *fragment_;
    return out;
}

std::string Url::origin() const {
    // A blob URL takes the origin of the URL in its path, but only when that URL is http or https.
    if (scheme_ == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https"))
            return inner->origin();
        return "null";
    }
    if (!default_port(scheme_))
        return "null";  // file and non-special schemes are opaque
    return scheme_ + "://" + host();
}

// An opaque path cannot be replaced. Otherwise the path is rebuilt from scratch in setter mode,
// and the run's result is not checked.
void Url::set_pathname(std::string_view value) {
    if (opaque_path_)
        return;
    path_.clear();
    UrlParser::run(value, nullptr, *this, State::kPathStart, true);
}

// An empty value removes the query, and one leading '?' is dropped. The query is then rebuilt from
// empty with the scheme's query encoding.
void Url::set_search(std::string_view value) {
    if (value.empty()) {
        query_.reset();
        return;
    }
    if (value.front() == '?')
        value.remove_prefix(1);
    query_ = std::string();
    UrlParser::run(value, nullptr, *this, State::kQuery, true);
}

void Url::set_hash(std::string_view value) {
    if (value.empty()) {
        fragment_.reset();
        return;
    }
    if (value.front() == '#')
        value.remove_prefix(1);
    fragment_ = std::string();
    // Fragment bytes go through the fragment encode set, as in a normal parse, and '#' inside the
    // value is kept as is.
    UrlParser::run(value, nullptr, *this, State::kFragment, true);
}

}  // namespace vakr::base
