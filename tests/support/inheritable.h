#pragma once
// What a child process would get unless the program that starts it keeps it back: the write end
// of a pipe and a socket, both made inheritable on purpose.

#include <chrono>
#include <cstdint>

namespace vakr::testing {

// A pipe whose write end every child may inherit; the read end stays with this process.
class InheritablePipe {
  public:
    InheritablePipe();  // fails the calling test when no pipe can be made
    ~InheritablePipe();
    InheritablePipe(const InheritablePipe&) = delete;
    InheritablePipe& operator=(const InheritablePipe&) = delete;

    void close_write_end();
    // True when the read end reports its end within `limit`: no process holds the write end.
    bool ended_within(std::chrono::milliseconds limit);

  private:
    std::intptr_t read_ = -1;
    std::intptr_t write_ = -1;
};

// Lets child processes inherit the socket (a descriptor, or a SOCKET on Windows).
void make_inheritable(std::uintptr_t socket);

}  // namespace vakr::testing
