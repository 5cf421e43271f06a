/*
 * Starts Xvfb with -displayfd 1, so the server picks a free display number and prints it on
 * standard output, where it is read as ":N". The destructor sends SIGTERM and waits up to 10 s.
 */
#include "e2e/support/display.h"

#include <signal.h>

#include <stdexcept>

namespace vakr::e2e {

Display::Display(const Session& session) {
    server_ =
        std::make_unique<Program>("/usr/bin/Xvfb", session,
                                  std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                           "1400x1000x24", "-nolisten", "tcp"});
    auto number = server_->read_line(20s);
    if (!number)
        throw std::runtime_error("Xvfb did not start");
    name_ = ":" + *number;
}

Display::~Display() {
    server_->signal(SIGTERM);
    server_->wait(10s);
}

}  // namespace vakr::e2e
