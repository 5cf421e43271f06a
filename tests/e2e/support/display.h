#pragma once
// A private X display: Xvfb on a free display number, 1400 x 1000 at 24 bits, stopped with the
// object.

#include <memory>
#include <string>

#include "e2e/support/program.h"

namespace vakr::e2e {

class Display {
  public:
    // Throws when Xvfb does not start.
    explicit Display(const Session& session);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<Program> server_;
    std::string name_;
};

}  // namespace vakr::e2e
