/*
 * Gives tests an anonymous pipe whose write end alone can pass to a child process, and a timed
 * check of whether every write end has been closed. Handles are kept as integers, with -1 marking
 * a write end already closed. make_inheritable sets the same inherit flag on a socket's handle.
 */
#include "support/inheritable.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace vakr::testing {
namespace {

HANDLE as_handle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

InheritablePipe::InheritablePipe() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    // Only the write end stays inheritable, so a child started now receives the write end but
    // never the read end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    read_ = reinterpret_cast<std::intptr_t>(read_end);
    write_ = reinterpret_cast<std::intptr_t>(write_end);
}

InheritablePipe::~InheritablePipe() {
    close_write_end();
    if (read_ != -1 && read_ != 0)
        CloseHandle(as_handle(read_));
}

// The pipe breaks only once every write handle is closed, so this must be called before
// ended_within can ever answer true.
void InheritablePipe::close_write_end() {
    if (write_ != -1 && write_ != 0)
        CloseHandle(as_handle(write_));
    write_ = -1;
}

// An anonymous pipe cannot be waited on with a time limit; it is looked at until then.
bool InheritablePipe::ended_within(std::chrono::milliseconds limit) {
    // Polls every 10 ms until the limit has passed.
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        DWORD available = 0;
        // ERROR_BROKEN_PIPE means no write handle is left anywhere, which is the end being waited
        // for; any other failure counts as not ended.
        if (!PeekNamedPipe(as_handle(read_), nullptr, 0, nullptr, &available, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE;
        // Data in the pipe means a writer is still there, so that answers false at once.
        if (available > 0 || std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void make_inheritable(std::uintptr_t socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT,
                         HANDLE_FLAG_INHERIT);
}

}  // namespace vakr::testing
