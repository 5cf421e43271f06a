#pragma once
// The outcome of one callback request on the loopback receiver, or of the whole wait for one.

#include <cstdint>
#include <string>
#include <utility>

namespace vakr::oauth {

struct CallbackResult {
    enum class Kind : std::uint8_t {
        Code,       // a valid callback; `text` is the authorization code (1 to 512 bytes)
        Denied,     // a valid callback with the error "access_denied"
        Failed,     // a valid callback with another error; `text` is it, cleaned and cut
        HttpError,  // not a valid callback; answered with `status` and `text`
        Cancelled,  // the sign-in's cancel signal was notified
        Timeout,    // the sign-in's deadline passed
    };

    Kind kind = Kind::Timeout;
    std::uint16_t status = 0;  // HttpError only
    std::string text;

    static CallbackResult code(std::string value) { return {Kind::Code, 0, std::move(value)}; }
    static CallbackResult denied() { return {Kind::Denied, 0, {}}; }
    static CallbackResult failed(std::string text) { return {Kind::Failed, 0, std::move(text)}; }
    static CallbackResult http_error(std::uint16_t status, std::string text) {
        return {Kind::HttpError, status, std::move(text)};
    }
    static CallbackResult cancelled() { return {Kind::Cancelled, 0, {}}; }
    static CallbackResult timeout() { return {Kind::Timeout, 0, {}}; }

    friend bool operator==(const CallbackResult&, const CallbackResult&) = default;
};

}  // namespace vakr::oauth
