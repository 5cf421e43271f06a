#pragma once
// The logon session's fonts as a test sees them. On Linux the session's folders are pointed at
// folders of this test for its lifetime, so that the user's own session is never touched; Wine
// keeps a font table per process, so there every test has one of its own anyway.

#include <memory>
#include <string>
#include <vector>

namespace vakr::testing {

class SessionFonts {
  public:
    SessionFonts();
    ~SessionFonts();
    SessionFonts(const SessionFonts&) = delete;
    SessionFonts& operator=(const SessionFonts&) = delete;

    // Those of `families` that a font registered in the session carries, in the given order.
    std::vector<std::u16string> shown(const std::vector<std::u16string>& families) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vakr::testing
