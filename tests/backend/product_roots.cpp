// Linked with the product's roots (vakr_roots), unlike every other test binary.

#include <gtest/gtest.h>

#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "support/dev_service.h"

namespace vakr::backend {
namespace {

// The search resumes one character after each match, so overlapping occurrences are counted too.
std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// The bundle must hold more than 50 certificates. The test CA's file text must not appear anywhere
// in it.
TEST(ProductRootsTest, HoldThePublicAuthoritiesButNotTheTestCa) {
    const std::string_view roots = trusted_roots_pem();
    EXPECT_GT(count(roots, "-----BEGIN CERTIFICATE-----"), 50u);
    std::string test_ca = testing::read_file(testing::dev_ca_file());
    ASSERT_FALSE(test_ca.empty());
    EXPECT_EQ(roots.find(test_ca), std::string_view::npos);
}

// The dev service is served under the test CA, so with only the product's roots the call must fail
// at the transport level. The service's count of 0 for the route shows that no request reached it.
TEST(ProductRootsTest, RefuseTheDevService) {
    testing::RunningDevService running;
    HttpClientOptions options;
    options.trusted_roots_pem = std::string(trusted_roots_pem());
    auto answer = send_limited(
        LimitedRequest{*HttpClient::create(options),
                       HttpRequest{.url = running.origin() + "/api/free-desktop.php"}, kJsonLimit});
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().is_transport());
    EXPECT_EQ(running.service().count(devservice::Route::free_list), 0u);
}

}  // namespace
}  // namespace vakr::backend
