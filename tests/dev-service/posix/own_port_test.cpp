// Why a bind failed, as the dev service says it: a port in use is told apart by whether anything
// still accepts connections there.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "dev-service/own_port.h"

namespace vakr::devservice {
namespace {

using ::testing::HasSubstr;

// A socket bound to a free port of 127.0.0.1, listening or not.
class BoundSocket {
  public:
    explicit BoundSocket(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            (listening && ::listen(fd_, 4) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "no socket on 127.0.0.1";
        }
        port_ = ntohs(address.sin_port);
    }
    ~BoundSocket() { ::close(fd_); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

TEST(OwnPort, ABindFailureSaysWhatHoldsThePort) {
    const BoundSocket listener(true);
    const BoundSocket quiet(false);
    struct Case {
        const char* what;
        int error;
        int port;
        const char* expected;
    };
    for (const auto& c : {
             Case{"another listener", EADDRINUSE, listener.port(), "the port is taken (by another"},
             Case{"nothing that accepts", EADDRINUSE, quiet.port(), "closing connections"},
             Case{"any port", EADDRINUSE, 0, "the port is taken (by another"},
             Case{"another error", EACCES, listener.port(), "Permission denied"},
         }) {
        EXPECT_THAT(bind_failure(c.error, c.port), HasSubstr(c.expected)) << c.what;
    }
}

}  // namespace
}  // namespace vakr::devservice
