#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "backend/http_client.h"
#include "support/environment.h"

namespace vakr::backend {
namespace {

constexpr const char* kVariables[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",    "http_proxy",
                                      "ALL_PROXY",   "all_proxy",   "REQUEST_METHOD"};

// Sets exactly the given proxy variables for one scope and restores the rest afterwards.
class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kVariables) {
            if (const char* old = std::getenv(name))
                saved_[name] = old;
            testing::set_environment(name, nullptr);
        }
        for (const auto& [name, value] : values)
            testing::set_environment(name.c_str(), value.c_str());
    }
    ~ProxyEnvironment() {
        for (const char* name : kVariables) {
            testing::set_environment(name, nullptr);
            if (auto it = saved_.find(name); it != saved_.end()) {
                testing::set_environment(name, it->second.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::string> saved_;
};

struct ProxyCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string https;  // the proxy for an https URL
    std::string http;   // the proxy for an http URL
};

class ProxyFromEnvironmentTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyFromEnvironmentTest, PicksTheVariableOfTheScheme) {
    ProxyEnvironment environment(GetParam().environment);
    EXPECT_EQ(proxy_from_environment("https"), GetParam().https);
    EXPECT_EQ(proxy_from_environment("http"), GetParam().http);
}

INSTANTIATE_TEST_SUITE_P(
    Backend, ProxyFromEnvironmentTest,
    ::testing::Values(
        ProxyCase{"None", {}, "", ""},
        ProxyCase{"HttpsUpper", {{"HTTPS_PROXY", "http://p:1"}}, "http://p:1", ""},
        ProxyCase{"HttpsLower", {{"https_proxy", "http://p:2"}}, "http://p:2", ""},
        ProxyCase{"UpperBeforeLower",
                  {{"HTTPS_PROXY", "http://u:1"}, {"https_proxy", "http://l:1"}},
                  "http://u:1",
                  ""},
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
        ProxyCase{"CgiWithAnEmptyMethod",
                  {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "http://evil:1"}},
                  "",
                  ""},
        ProxyCase{"CgiKeepsHttpsAndAll",
                  {{"REQUEST_METHOD", "GET"},
                   {"HTTPS_PROXY", "http://s:1"},
                   {"HTTP_PROXY", "http://evil:1"},
                   {"ALL_PROXY", "http://a:1"}},
                  "http://s:1",
                  "http://a:1"},
        ProxyCase{"EmptyCountsAsUnset",
                  {{"HTTPS_PROXY", ""}, {"https_proxy", "http://l:1"}},
                  "http://l:1",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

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
