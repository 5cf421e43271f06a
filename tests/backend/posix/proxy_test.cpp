// The proxy cases that need two variables whose names differ only in case, or a variable set to
// the empty text: neither exists on Windows.

#include <gtest/gtest.h>

#include "backend/support/proxy_cases.h"

namespace vakr::backend {
namespace {

using testing::ProxyCase;
using testing::ProxyFromEnvironmentTest;

INSTANTIATE_TEST_SUITE_P(
    Backend, ProxyFromEnvironmentTest,
    ::testing::Values(ProxyCase{"UpperBeforeLower",
                                {{"HTTPS_PROXY", "http://u:1"}, {"https_proxy", "http://l:1"}},
                                "http://u:1",
                                ""},
                      ProxyCase{"CgiWithAnEmptyMethod",
                                {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "http://evil:1"}},
                                "",
                                ""},
                      ProxyCase{"EmptyCountsAsUnset",
                                {{"HTTPS_PROXY", ""}, {"https_proxy", "http://l:1"}},
                                "http://l:1",
                                ""}),
    testing::proxy_case_name);

}  // namespace
}  // namespace vakr::backend
