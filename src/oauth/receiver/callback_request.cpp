/*
 * Judges a connection of the loopback receiver from its bytes alone. It decides whether a head
 * buffer is complete, too large or needs more reading. It ranks partly read connections by how
 * much they look like a browser callback, which chooses the one to drop when every slot is taken.
 * It also turns a complete head into a callback outcome, checking the request line, method, path
 * and state before it looks at the error or the code.
 */
#include "oauth/callback_request.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/form_urlencoded.h"
#include "base/url.h"
#include "base/utf8.h"

namespace vakr::oauth {
namespace {

CallbackResult bad_request() {
    return CallbackResult::http_error(400, "Bad request");
}

}  // namespace

HeadCheck check_request_head(std::string_view buffer) {
    if (buffer.size() < 4)
        return HeadCheck::NeedMore;
    // The terminator is looked for before the size bounds, so a head whose end arrives in the same
    // read that carries it past 8191 bytes still counts as complete.
    if (buffer.find("\r\n\r\n") != std::string_view::npos)
        return HeadCheck::Complete;
    if (buffer.size() > kMaxHeadBytes)
        return HeadCheck::TooLarge;
    // With 5000 bytes and no "\r\n", the request line alone is too long; 5000 bytes that contain a
    // line break stay NeedMore up to 8191.
    if (buffer.size() > kMaxRequestLineBytes && buffer.find("\r\n") == std::string_view::npos) {
        return HeadCheck::TooLarge;
    }
    return HeadCheck::NeedMore;
}

Prospect prospect_of(const SentSoFar& sent) {
    if (sent.read.empty() && sent.waiting.empty())
        return Prospect::silent;
    std::string first(sent.read.substr(0, kCallbackRequestStart.size()));
    // Joins up to 13 bytes from what was read and what waits. A prefix that matches so far, such
    // as "GET /c", is not foreign.
    first.append(sent.waiting.substr(0, kCallbackRequestStart.size() - first.size()));
    if (first != kCallbackRequestStart.substr(0, first.size()))
        return Prospect::foreign;
    // A whole head is as good as answered: only its handler has not run yet.
    const bool whole = sent.read.find("\r\n\r\n") != std::string_view::npos;
    return sent.waiting.empty() && !whole ? Prospect::stalled : Prospect::fresh;
}

std::size_t connection_to_drop(const std::vector<SentSoFar>& connections) {
    // Fresh is never chosen here; when every connection is fresh, the oldest one (index 0) goes.
    for (const Prospect kind : {Prospect::foreign, Prospect::stalled, Prospect::silent}) {
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (prospect_of(connections[i]) == kind)
                return i;
        }
    }
    return 0;
}

bool state_matches(const std::optional<std::string_view>& received, std::string_view expected) {
    if (!received)
        return false;
    const std::string_view got = *received;
    // Runs over the longer length with the shorter one padded by zeros. A length mismatch still
    // fails through the size test, even when the padded bytes agree, as with "ab" against "ab\0".
    const std::size_t longer = got.size() > expected.size() ? got.size() : expected.size();
    unsigned char difference = 0;
    for (std::size_t i = 0; i < longer; ++i) {
        const auto a = i < got.size() ? static_cast<unsigned char>(got[i]) : 0;
        const auto b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return (got.size() == expected.size()) & (difference == 0);
}

CallbackResult parse_callback_request(std::string_view head, std::string_view expected_state) {
    const std::size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    if (line.size() > kMaxRequestLineBytes) {
        return CallbackResult::http_error(414, "Request too large");
    }
    if (!base::is_valid_utf8(line))
        return bad_request();

    // Exactly two single spaces: two in a row leave an empty part, which is refused.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Stops once a fourth part is taken, so "GET / HTTP/1.1 x" fails. A line without spaces gives
    // one part.
    for (;;) {
        const std::size_t space = line.find(' ', start);
        parts.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos || parts.size() > 3)
            break;
        start = space + 1;
    }
    if (parts.size() != 3)
        return bad_request();
    const std::string_view method = parts[0];
    const std::string_view target = parts[1];
    const std::string_view version = parts[2];
    if (version.size() < 7 || !version.starts_with("HTTP/1."))
        return bad_request();
    if (method != "GET")
        return CallbackResult::http_error(405, "Method not allowed");

    // Prefixing the loopback origin leaves only the target's path and query to judge;
    // "/callback?code=x" gives the pathname "/callback".
    std::string absolute = "http://127.0.0.1";
    absolute.append(target);
    const auto url = base::Url::parse(absolute);
    if (!url)
        return bad_request();
    if (url->pathname() != "/callback")
        return CallbackResult::http_error(404, "Not found");

    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
    if (url->query()) {
        // Only the first field of each name counts; later duplicates and unknown names are
        // ignored.
        for (auto& field : base::form_urldecode(*url->query())) {
            if (field.name == "code") {
                if (!code)
                    code = std::move(field.value);
            } else if (field.name == "state") {
                if (!state)
                    state = std::move(field.value);
            } else if (field.name == "error") {
                if (!error)
                    error = std::move(field.value);
            }
        }
    }

    std::optional<std::string_view> received;
    if (state)
        received = *state;
    // The state is checked before error and code, so a denial without the right state ends as a
    // 400 rather than as Denied.
    if (!state_matches(received, expected_state)) {
        return CallbackResult::http_error(400, "Invalid state");
    }
    if (error) {
        if (*error == "access_denied")
            return CallbackResult::denied();
        const std::string cleaned = base::remove_control_chars(*error);
        // The error text is stripped of control characters and cut to at most 60 characters.
        return CallbackResult::failed(std::string(base::utf8_truncate(cleaned, kMaxErrorChars)));
    }
    // A code is accepted only with 1 to 512 bytes.
    if (!code || code->empty() || code->size() > kMaxCodeBytes) {
        return CallbackResult::http_error(400, "Missing code");
    }
    return CallbackResult::code(std::move(*code));
}

}  // namespace vakr::oauth
