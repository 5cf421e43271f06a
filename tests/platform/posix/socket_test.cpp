/*
 * Checks two socket settings of the platform layer on a plain POSIX TCP socket, reading each back
 * through the system: keep_socket_from_children must set FD_CLOEXEC, and set_keepalive_probe_count
 * must set TCP_KEEPCNT.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vakr::platform {
namespace {

class SocketSettings : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GE(fd_, 0); }
    void TearDown() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd_ = ::socket(AF_INET, SOCK_STREAM, 0);  // without SOCK_CLOEXEC, as a library may
};

TEST_F(SocketSettings, KeptFromChildren) {
    // The flag is first proven clear, so the later check shows that the call set it, not that the
    // socket started with it.
    ASSERT_EQ(::fcntl(fd_, F_GETFD) & FD_CLOEXEC, 0);
    keep_socket_from_children(static_cast<NativeSocket>(fd_));
    EXPECT_NE(::fcntl(fd_, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(SocketSettings, KeepAliveProbeCount) {
    set_keepalive_probe_count(static_cast<NativeSocket>(fd_), 3);
    int count = 0;
    socklen_t length = sizeof count;
    ASSERT_EQ(::getsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &count, &length), 0);
    EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace vakr::platform
