#include <gtest/gtest.h>

#include "backend/http_client.h"
#include "backend/support/proxy_cases.h"

namespace vakr::backend {
namespace {

using testing::ProxyCase;
using testing::ProxyFromEnvironmentTest;

// Cases that hold wherever names differ in case or not; those that need two variables whose
// names differ only in case, or an empty value, are in posix/.
INSTANTIATE_TEST_SUITE_P(
    Backend, ProxyFromEnvironmentTest,
    ::testing::Values(
        ProxyCase{"None", {}, "", ""},
        ProxyCase{"HttpsUpper", {{"HTTPS_PROXY", "http://p:1"}}, "http://p:1", ""},
        ProxyCase{"HttpsLower", {{"https_proxy", "http://p:2"}}, "http://p:2", ""},
        ProxyCase{"HttpOnlyForHttp", {{"HTTP_PROXY", "http://h:1"}}, "", "http://h:1"},
        ProxyCase{"HttpLower", {{"http_proxy", "http://h:2"}}, "", "http://h:2"},
        ProxyCase{"AllForBoth", {{"ALL_PROXY", "socks5://a:1"}}, "socks5://a:1", "socks5://a:1"},
        ProxyCase{"AllLower", {{"all_proxy", "http://a:2"}}, "http://a:2", "http://a:2"},
        ProxyCase{"SchemeBeforeAll",
                  {{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://a:1"}},
                  "http://s:1",
                  "http://a:1"},
        // Under CGI a request header can set HTTP_PROXY, so it is not taken then.
        ProxyCase{"CgiIgnoresHttpProxy",
                  {{"REQUEST_METHOD", "GET"},
                   {"HTTP_PROXY", "http://evil:1"},
                   {"http_proxy", "http://evil:2"}},
                  "",
                  ""},
        ProxyCase{"CgiKeepsHttpsAndAll",
                  {{"REQUEST_METHOD", "GET"},
                   {"HTTPS_PROXY", "http://s:1"},
                   {"HTTP_PROXY", "http://evil:1"},
                   {"ALL_PROXY", "http://a:1"}},
                  "http://s:1",
                  "http://a:1"}),
    testing::proxy_case_name);

TEST(HttpHeadersTest, FindsTheFirstHeaderWithoutRegardToCase) {
    HttpHeaders headers;
    headers.add("X-Font-SHA256", "aa");
    headers.add("x-font-sha256", "bb");
    headers.add("Content-Length", "3");
    EXPECT_EQ(headers.find("x-FONT-sha256"), "aa");
    EXPECT_EQ(headers.find("content-length"), "3");
    EXPECT_FALSE(headers.find("X-Font-SHA25").has_value());
    EXPECT_FALSE(headers.find("").has_value());
}

}  // namespace
}  // namespace vakr::backend
