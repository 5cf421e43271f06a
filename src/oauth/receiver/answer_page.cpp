/*
 * Builds the answer that the loopback receiver sends to the browser. The body is a fixed HTML page
 * around one paragraph of text. The HTTP/1.1 head takes its status phrase from reason_phrase and
 * its Content-Length from the body's byte count, so the head must be built after the body.
 */
#include "oauth/answer_page.h"

namespace vakr::oauth {

// Covers the statuses a callback check can end with; any other number falls to "Error".
std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

std::string answer_page_body(std::string_view text) {
    std::string body =
        "<!doctype html><html lang=\"zh-HK\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
        "<title>VAKR</title></head>"
        "<body style=\"font-family:system-ui,sans-serif;text-align:center;margin-top:20vh\"><p>";
    body.append(text);
    body.append("</p></body></html>");
    return body;
}

// For example, status 431 with a 150-byte body gives "HTTP/1.1 431 Request Header Fields Too
// Large" and "Content-Length: 150".
std::string answer_page_head(std::uint16_t status, std::size_t body_bytes) {
    std::string head = "HTTP/1.1 ";
    head.append(std::to_string(status));
    head.push_back(' ');
    head.append(reason_phrase(status));
    head.append(
        "\r\nContent-Type: text/html; charset=utf-8"
        "\r\nContent-Length: ");
    head.append(std::to_string(body_bytes));
    // The policy allows no source except inline styles, so the page loads nothing, submits no form
    // and cannot be framed.
    head.append(
        "\r\nCache-Control: no-store"
        "\r\nPragma: no-cache"
        "\r\nX-Content-Type-Options: nosniff"
        "\r\nX-Frame-Options: DENY"
        "\r\nReferrer-Policy: no-referrer"
        "\r\nContent-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"
        "\r\nConnection: close\r\n\r\n");
    return head;
}

}  // namespace vakr::oauth
