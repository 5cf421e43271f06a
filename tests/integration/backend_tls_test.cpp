// The TLS versions the HTTPS client speaks with the dev service, and the server certificates it
// refuses before a single request (with its bearer token) reaches the service.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "support/case_names.h"
#include "support/dev_service.h"

namespace vakr::backend {
namespace {

using devservice::Route;
using devservice::TlsVersion;

// The catalogue with the account's token, as the program asks for it.
std::expected<LimitedResponse, ServiceError> get_catalogue(testing::RunningDevService& running) {
    // A new client is built on every call, so each case makes its own TLS handshake with the
    // service it started and no pooled connection carries over. The token is issued by this
    // service, so a request that arrives carries a token it recognises.
    const std::string token = running.service().issue_token("mei@example.com");
    HttpClientOptions options;
    // The client trusts only the roots from trusted_roots_pem, so each certificate case turns on
    // whether the service's chain ends at one of them.
    options.trusted_roots_pem = std::string(trusted_roots_pem());
    auto http = HttpClient::create(options);
    // A client that cannot be created becomes a ServiceError carrying the creation message, so
    // callers handle one error type for both failures.
    if (!http)
        return std::unexpected(ServiceError{.message = http.error()});
    return send_limited(
        LimitedRequest{*http,
                       HttpRequest{.url = running.origin() + "/api/desktop/v1/fonts",
                                   .headers = {{"Authorization", bearer(token)}}},
                       kJsonLimit});
}

// One service setting and its expected outcome: the highest TLS version the service offers, and
// what the service should record as negotiated.
struct VersionCase {
    const char* name;
    TlsVersion max_tls;      // the highest version the service speaks
    std::string negotiated;  // as the service saw it; empty: the client refuses
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << vakr::testing::test_name(c.name);
}

class TlsVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(TlsVersionTest, SpeaksTls13Or12AndNothingOlder) {
    const VersionCase& c = GetParam();
    // Every constructor argument is left at its default except the third, which caps the TLS
    // version the service will accept.
    testing::RunningDevService running({}, {}, c.max_tls);
    running.service().set_catalogue_json(R"([{"id":"mk-1"}])");
    auto answer = get_catalogue(running);
    if (c.negotiated.empty()) {
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message, kTransportMessage);
        EXPECT_TRUE(answer.error().is_transport());
        // No recorded request means the handshake failed before any HTTP bytes were sent, so
        // neither the request line nor the bearer token reached the service.
        EXPECT_EQ(running.service().requests().size(), 0u);
        return;
    }
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->body, R"([{"id":"mk-1"}])");
    auto requests = running.service().requests();
    ASSERT_EQ(requests.size(), 1u);
    // A client that offers 1.3 settles on what the service allows. A service capped at tls1_2
    // therefore records "TLSv1.2".
    EXPECT_EQ(requests[0].tls_version, c.negotiated);
    EXPECT_EQ(requests[0].route, Route::catalogue);
}

// The client should accept 1.3 and 1.2 and refuse the 1.1-only service.
INSTANTIATE_TEST_SUITE_P(Backend, TlsVersionTest,
                         ::testing::Values(VersionCase{"Tls13", TlsVersion::tls1_3, "TLSv1.3"},
                                           VersionCase{"Tls12", TlsVersion::tls1_2, "TLSv1.2"},
                                           VersionCase{"Tls11", TlsVersion::tls1_1, ""}),
                         vakr::testing::CaseName{});

// A certificate setup for the dev service, and whether the client should go on to send its
// request.
struct CertificateCase {
    const char* name;
    std::filesystem::path (*cert_dir)();  // null: the service's own certificate
    bool accepted;
};

void PrintTo(const CertificateCase& c, std::ostream* out) {
    *out << vakr::testing::test_name(c.name);
}

class CertificateTest : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(CertificateTest, RefusesABadCertificateBeforeSendingTheRequest) {
    const CertificateCase& c = GetParam();
    // A null cert_dir becomes an empty path, which leaves the service on its own certificate.
    testing::RunningDevService running({}, c.cert_dir ? c.cert_dir() : std::filesystem::path());
    auto answer = get_catalogue(running);
    if (c.accepted) {
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(running.service().count(Route::catalogue), 1u);
    } else {
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message, kTransportMessage);
        EXPECT_TRUE(answer.error().is_transport());
        // Nothing reached the service: not the request line, not the token.
        EXPECT_EQ(running.service().requests().size(), 0u);
    }
}

// Only the first case is accepted. The other three each break one check: an unknown root, a name
// for another host, or an expired certificate.
INSTANTIATE_TEST_SUITE_P(
    Backend, CertificateTest,
    ::testing::Values(CertificateCase{"TrustedForThisHost", nullptr, true},
                      CertificateCase{"UnknownRoot", &testing::untrusted_ca_dir, false},
                      CertificateCase{"WrongHost", &testing::wrong_host_cert_dir, false},
                      CertificateCase{"Expired", &testing::expired_cert_dir, false}),
    vakr::testing::CaseName{});

}  // namespace
}  // namespace vakr::backend
