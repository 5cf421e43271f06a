#include "oauth/loopback_receiver.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/process.h"

namespace vakr::oauth {
namespace {

TEST(LoopbackListener, IsNotInheritedByStartedPrograms) {
    // The browser launcher must not carry the listener away: the port would then keep
    // accepting after the sign-in has closed it.
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener.has_value());
    const int fd = listener->acceptor().native_handle();
    const auto run = platform::run_and_capture("ls", {"/proc/self/fd"});
    ASSERT_TRUE(run.has_value());
    std::set<std::string> inherited;
    std::string name;
    for (char c : run->standard_output) {
        if (c == '\n') {
            inherited.insert(name);
            name.clear();
        } else {
            name += c;
        }
    }
    EXPECT_TRUE(inherited.contains("0")) << run->standard_output;
    EXPECT_FALSE(inherited.contains(std::to_string(fd))) << run->standard_output;
}

}  // namespace
}  // namespace vakr::oauth
