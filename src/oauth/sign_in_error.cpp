/*
 * Maps each sign-in failure kind to the command's message for the user; only Failed appends the
 * text it carries.
 */
#include "oauth/sign_in_error.h"

namespace vakr::oauth {

std::string login_error_display(const SignInError& error) {
    switch (error.kind) {
        case SignInError::Kind::BrowserDenied:
            return "已在瀏覽器取消登入";
        case SignInError::Kind::Cancelled:
            return "已取消登入";
        case SignInError::Kind::Timeout:
            return "登入逾時（5 分鐘），請重新登入";
        case SignInError::Kind::Failed:
            return "登入失敗：" + error.text;
        case SignInError::Kind::ReceiverFailed:
            return "無法啟動本機登入接收器";
    }
    // Reached only for a value outside the listed kinds, which then reads as cancelled.
    return "已取消登入";
}

}  // namespace vakr::oauth
