#include "e2e/support/soak_answers.h"

#include <algorithm>
#include <array>

#include "backend/service_error.h"
#include "base/json_read.h"
#include "service/font_operations.h"
#include "service/service_requests.h"

namespace vakr::e2e {
namespace {

// The program's texts for a service that could not be reached or answered what a working one
// never does, and the dev service's own refusals that its answers carry (a token or a code it
// did not issue: what another service on the same port answers).
constexpr std::array<std::string_view, 18> k_service_failures = {
    backend::kTransportMessage,
    backend::kConflictMessage,
    backend::kRefusalMessage,
    backend::kTooLargeMessage,
    service::kBadAnswer,
    service::kBadCatalogue,
    service::kMissingDigest,
    // fonts/verify_font.cpp, fonts/free_font_store.cpp: bytes that are not what was promised
    "字體大小或 SHA-256 驗證失敗",
    "只支援單一 TTF / OTF，未支援字體集合",
    "下載內容不是有效的 OpenType/TrueType 字體",
    "免費字體大小不符",
    "免費字體目錄無效",
    "免費字體目錄過大",
    // tools/dev-service
    "登入已失效，請重新登入",
    "授權碼無效或已使用",
    "授權碼已過期",
    "找不到此免費字體",
    "字體版本已更新",
};
// The sign-in page sent the browser back with an error.
constexpr std::string_view k_sign_in_failed = "登入失敗：";

// oauth/browser_sign_in.cpp, oauth/sign_in_error.cpp
constexpr std::string_view k_sign_in_pending = "已有登入進行中";
constexpr std::string_view k_sign_in_cancelled = "已取消登入";

bool service_failure(std::string_view text) {
    return std::ranges::find(k_service_failures, text) != k_service_failures.end() ||
           text.starts_with(k_sign_in_failed);
}

Verdict judge_refusal(std::string_view command, std::string_view text, const Overlap& overlap) {
    if (service_failure(text))
        return Verdict::transport;
    if (command == "login_browser") {
        if (text == service::kSignOutFirst && overlap.other_sign_in)
            return Verdict::refusal;
        if (text == k_sign_in_pending && overlap.open_sign_in)
            return Verdict::refusal;
        if (text == k_sign_in_cancelled && overlap.logout)
            return Verdict::refusal;
    } else if (command == "activate") {
        // Signed out, the catalogue is empty; a font of a catalogue that was listed is gone.
        const bool signed_out = !overlap.signed_in || overlap.logout;
        if (signed_out && (text == service::kFontNotFound || text == service::kSignInFirst))
            return Verdict::refusal;
    }
    return Verdict::unexplained;
}

// A snapshot or refresh answer: the exchanges it made failed when their notices say so.
Verdict judge_snapshot(std::string_view body) {
    auto snapshot = base::parse_json(body);
    if (!snapshot || !snapshot->is_object())
        return Verdict::unexplained;
    // The free-font list's notice hides its cause, but the dev service always serves the list.
    const base::JsonValue* free_notice = snapshot->find("freeNotice");
    if (free_notice != nullptr && !free_notice->is_null())
        return Verdict::transport;
    const base::JsonValue* notice = snapshot->find("notice");
    if (notice != nullptr && notice->is_string() && service_failure(notice->as_string()))
        return Verdict::transport;
    return Verdict::done;
}

}  // namespace

const char* verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::done:
            return "done";
        case Verdict::refusal:
            return "refusal";
        case Verdict::transport:
            return "transport error";
        case Verdict::unexplained:
            return "unexplained error";
    }
    return "?";
}

Verdict judge_answer(std::string_view command, const Answer& answer, const Overlap& overlap) {
    if (!answer.ok)
        return judge_refusal(command, answer.body, overlap);
    if (command == "snapshot" || command == "refresh")
        return judge_snapshot(answer.body);
    return Verdict::done;
}

void RoundSteps::sent(const std::string& id, const std::string& command, const std::string& args) {
    const bool sign_in = command == "login_browser";
    const bool logout = command == "logout";
    Overlap overlap{.other_sign_in = sign_in_sent_, .signed_in = signed_in_};
    for (auto& [other_id, other] : open_) {
        overlap.other_sign_in |= other.command == "login_browser";
        overlap.open_sign_in |= other.command == "login_browser";
        overlap.logout |= other.command == "logout";
        other.overlap.other_sign_in |= sign_in;
        other.overlap.open_sign_in |= sign_in;
        other.overlap.logout |= logout;
    }
    sign_in_sent_ |= sign_in;
    if (logout)
        signed_in_ = false;
    open_[id] = {command, args, overlap};
}

std::optional<Judged> RoundSteps::answered(const Answer& answer) {
    const auto found = open_.find(answer.id);
    if (found == open_.end())
        return std::nullopt;
    const Open step = std::move(found->second);
    open_.erase(found);
    // A logout that may have run after it signs out again.
    if (step.command == "login_browser" && answer.ok)
        signed_in_ = !step.overlap.logout;
    return Judged{step.args == "{}" ? step.command : step.command + step.args, answer,
                  judge_answer(step.command, answer, step.overlap)};
}

bool browser_failure_is_transport(std::string_view line, std::string_view service_origin) {
    const auto space = line.find(' ');
    const std::string_view status = line.substr(0, space);
    if (space == std::string_view::npos || status.empty() ||
        status.find_first_not_of("0123456789") != std::string_view::npos) {
        return true;  // not the browser's form: nothing says it was the receiver
    }
    const std::string_view address = line.substr(space + 1);
    return address.starts_with(service_origin) &&
           (address.size() == service_origin.size() || address[service_origin.size()] == '/');
}

}  // namespace vakr::e2e
