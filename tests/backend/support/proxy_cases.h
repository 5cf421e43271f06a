#pragma once
// Proxy variables set for one case, and what proxy_from_environment must then pick: the test
// itself, whose tables of cases the proxy tests instantiate (some hold on one system only).

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>

#include "backend/http_client.h"
#include "support/environment.h"

namespace vakr::backend::testing {

inline constexpr const char* kProxyVariables[] = {"HTTPS_PROXY",   "https_proxy", "HTTP_PROXY",
                                                  "http_proxy",    "ALL_PROXY",   "all_proxy",
                                                  "REQUEST_METHOD"};

// Sets exactly the given proxy variables for one scope and restores the rest afterwards.
class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kProxyVariables) {
            if (const char* old = std::getenv(name))
                saved_[name] = old;
            vakr::testing::set_environment(name, nullptr);
        }
        for (const auto& [name, value] : values)
            vakr::testing::set_environment(name.c_str(), value.c_str());
    }
    ~ProxyEnvironment() {
        for (const char* name : kProxyVariables) {
            vakr::testing::set_environment(name, nullptr);
            if (auto it = saved_.find(name); it != saved_.end()) {
                vakr::testing::set_environment(name, it->second.c_str());
            }
        }
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  private:
    std::map<std::string, std::string> saved_;
};

struct ProxyCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string https;  // the proxy for an https URL
    std::string http;   // the proxy for an http URL
};

inline void PrintTo(const ProxyCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::string proxy_case_name(const ::testing::TestParamInfo<ProxyCase>& info) {
    return info.param.name;
}

class ProxyFromEnvironmentTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyFromEnvironmentTest, PicksTheVariableOfTheScheme) {
    ProxyEnvironment environment(GetParam().environment);
    EXPECT_EQ(proxy_from_environment("https"), GetParam().https);
    EXPECT_EQ(proxy_from_environment("http"), GetParam().http);
}

}  // namespace vakr::backend::testing
