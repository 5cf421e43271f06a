/*
 * Creates the pipe with both ends inheritable, then marks only the read end close-on-exec, so a
 * started program can hold on to the write end only. End of file on the read end then shows that
 * every holder has closed it.
 */
#include "support/inheritable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace vakr::testing {

InheritablePipe::InheritablePipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);  // no O_CLOEXEC: what a library might hold
    read_ = fds[0];
    write_ = fds[1];
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
}

InheritablePipe::~InheritablePipe() {
    close_write_end();
    if (read_ >= 0)
        ::close(static_cast<int>(read_));
}

void InheritablePipe::close_write_end() {
    if (write_ >= 0)
        ::close(static_cast<int>(write_));
    write_ = -1;
}

bool InheritablePipe::ended_within(std::chrono::milliseconds limit) {
    pollfd watched{static_cast<int>(read_), POLLIN, 0};
    // poll reports the read end ready on data or hang-up, but only a read returning 0 bytes means
    // end of file.
    if (::poll(&watched, 1, static_cast<int>(limit.count())) != 1)
        return false;
    char byte;
    return ::read(static_cast<int>(read_), &byte, 1) == 0;
}

void make_inheritable(std::uintptr_t socket) {
    const int fd = static_cast<int>(socket);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
}

}  // namespace vakr::testing
