// On Windows an environment name means the same variable whatever its case: a proxy variable
// written in any case is found.

#include <gtest/gtest.h>

#include "backend/support/proxy_cases.h"

namespace vakr::backend {
namespace {

using testing::ProxyCase;
using testing::ProxyFromEnvironmentTest;

INSTANTIATE_TEST_SUITE_P(
    Backend, ProxyFromEnvironmentTest,
    ::testing::Values(
        ProxyCase{"HttpsMixedCase", {{"Https_Proxy", "http://m:1"}}, "http://m:1", ""},
        ProxyCase{"HttpMixedCase", {{"Http_Proxy", "http://m:2"}}, "", "http://m:2"},
        ProxyCase{"AllMixedCase", {{"All_Proxy", "http://m:3"}}, "http://m:3", "http://m:3"},
        ProxyCase{
            "CgiInAnyCase", {{"Request_Method", "GET"}, {"Http_Proxy", "http://evil:1"}}, "", ""}),
    testing::proxy_case_name);

}  // namespace
}  // namespace vakr::backend
