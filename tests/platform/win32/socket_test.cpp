/*
 * Checks two socket settings on a fresh IPv4 TCP socket, which the fixture creates after
 * WSAStartup and closes before WSACleanup. One test checks that handle inheritance is cleared. The
 * other checks that the keep-alive probe count is set where the system supports the option.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <windows.h>

namespace vakr::platform {
namespace {

constexpr int kKeepAliveCount = 16;  // TCP_KEEPCNT, Windows 10 1703 and later

class SocketSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(socket_, INVALID_SOCKET);
    }
    void TearDown() override {
        // SetUp can fail after WSAStartup but before a socket exists, so only a created socket is
        // closed, while WSACleanup always balances the startup.
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
        WSACleanup();
    }
    SOCKET socket_ = INVALID_SOCKET;
};

TEST_F(SocketSettings, KeptFromChildren) {
    // Windows makes sockets inheritable unless told otherwise.
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket_), &flags));
    // Confirms the starting state, so the check after the call shows that
    // keep_socket_from_children cleared the flag.
    ASSERT_NE(flags & HANDLE_FLAG_INHERIT, 0u);
    keep_socket_from_children(static_cast<NativeSocket>(socket_));
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket_), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST_F(SocketSettings, KeepAliveProbeCountWhereTheSystemHasIt) {
    set_keepalive_probe_count(static_cast<NativeSocket>(socket_), 3);
    DWORD count = 0;
    int length = sizeof count;
    // Reading the option back is the only check. A failed read must be the missing-option error
    // and nothing else, and then the test stops without judging the count.
    if (getsockopt(socket_, IPPROTO_TCP, kKeepAliveCount, reinterpret_cast<char*>(&count),
                   &length) != 0) {
        // A system without the option (older Windows, Wine) keeps its own count.
        EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
        return;
    }
    EXPECT_EQ(count, 3u);
}

}  // namespace
}  // namespace vakr::platform
