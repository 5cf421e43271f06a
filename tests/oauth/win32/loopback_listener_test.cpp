#include "oauth/loopback_receiver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

namespace vakr::oauth {
namespace {

TEST(LoopbackListener, IsNotInheritable) {
    // The browser launcher must not carry the listener away: the port would then keep
    // accepting after the sign-in has closed it. Windows hands a new socket to every child
    // that inherits handles unless the socket says otherwise.
    auto listener = LoopbackListener::open();
    ASSERT_TRUE(listener.has_value());
    const auto socket =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(listener->acceptor().native_handle()));
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(socket, &flags)) << GetLastError();
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

}  // namespace
}  // namespace vakr::oauth
