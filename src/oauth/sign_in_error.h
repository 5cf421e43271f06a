#pragma once
// The ways in which a browser sign-in can end without an account, and their user messages.

#include <cstdint>
#include <string>

namespace vakr::oauth {

struct SignInError {
    enum class Kind : std::uint8_t {
        BrowserDenied,   // the browser came back with "access_denied"
        Cancelled,       // cancelled, or no longer the pending attempt when it finished
        Timeout,         // no usable answer within the wait
        Failed,          // the browser came back with another error, carried in `text`
        ReceiverFailed,  // the loopback listener could not be set up
    };

    Kind kind = Kind::Cancelled;
    std::string text;  // Failed only

    friend bool operator==(const SignInError&, const SignInError&) = default;
};

// The command's error text for `error`.
std::string login_error_display(const SignInError& error);

}  // namespace vakr::oauth
