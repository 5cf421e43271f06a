#pragma once
// The control protocol of `vakr-dev-service --control`, by which a test binary that runs under
// Wine drives services that run natively: plain HTTP on 127.0.0.1, JSON bodies.
//
//   POST   /services                          Options -> {"id": N, "port": P}
//   POST   /services/<id>/stop                stops the service and forgets it
//   PUT    /services/<id>/replies/<route>     Reply
//   DELETE /services/<id>/replies
//   PUT    /services/<id>/authorize-mode      AuthorizeMode
//   PUT    /services/<id>/catalogue           the JSON text itself
//   PUT    /services/<id>/free-fonts          the JSON text itself
//   PUT    /services/<id>/fonts?id=<font>     the file's bytes
//   POST   /services/<id>/accounts            Account
//   POST   /services/<id>/tokens              {"email"} -> {"token"}
//   POST   /services/<id>/token-active        {"token"} -> {"active"}
//   POST   /services/<id>/authorize-redirect  {"url"} -> {"location"} or {"refused"}
//   GET    /services/<id>/requests            -> [RecordedRequest, ...]
//   GET    /services/<id>/count?route=<route> -> {"count"}
//   DELETE /services/<id>/requests
//   POST   /shutdown                          stops every service, then the control process
//
// A call that fails answers 400 or 404 with {"error": text}. Paths in Options are the build
// machine's own; byte strings that need not be UTF-8 (bodies) travel as base64.

#include <nlohmann/json.hpp>

#include "dev-service/dev_service.h"

namespace vakr::devservice {

NLOHMANN_JSON_SERIALIZE_ENUM(Route, {{Route::other, "other"},
                                     {Route::authorize, "authorize"},
                                     {Route::token, "token"},
                                     {Route::logout, "logout"},
                                     {Route::catalogue, "catalogue"},
                                     {Route::font_file, "font_file"},
                                     {Route::free_list, "free_list"},
                                     {Route::free_file, "free_file"}})

NLOHMANN_JSON_SERIALIZE_ENUM(Fault, {{Fault::none, "none"},
                                     {Fault::truncated, "truncated"},
                                     {Fault::dropped, "dropped"},
                                     {Fault::stalled, "stalled"},
                                     {Fault::no_length, "no_length"},
                                     {Fault::sha_wrong, "sha_wrong"},
                                     {Fault::sha_missing, "sha_missing"}})

NLOHMANN_JSON_SERIALIZE_ENUM(TlsVersion, {{TlsVersion::tls1_3, "1.3"},
                                          {TlsVersion::tls1_2, "1.2"},
                                          {TlsVersion::tls1_1, "1.1"}})

NLOHMANN_JSON_SERIALIZE_ENUM(AuthorizeMode::Kind, {{AuthorizeMode::Kind::form, "form"},
                                                   {AuthorizeMode::Kind::approve, "approve"},
                                                   {AuthorizeMode::Kind::deny, "deny"},
                                                   {AuthorizeMode::Kind::error, "error"}})

void to_json(nlohmann::json& out, const Options& options);
void from_json(const nlohmann::json& in, Options& options);
void to_json(nlohmann::json& out, const Reply& reply);
void from_json(const nlohmann::json& in, Reply& reply);
void to_json(nlohmann::json& out, const AuthorizeMode& mode);
void from_json(const nlohmann::json& in, AuthorizeMode& mode);
void to_json(nlohmann::json& out, const Account& account);
void from_json(const nlohmann::json& in, Account& account);
void to_json(nlohmann::json& out, const RecordedRequest& request);
void from_json(const nlohmann::json& in, RecordedRequest& request);

}  // namespace vakr::devservice
