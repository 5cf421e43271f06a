#pragma once
// The shell without a window: the page's bridge becomes JSON lines on standard input and
// output, so that tests, benchmarks and scripts drive the real program.
//
// In:  {"id":…,"cmd":"snapshot","args":{…}}   a call, as the page would make it
//      {"id":…,"event":"close"}                the window's close request
// Out: {"id":…,"ok":<answer>} or {"id":…,"err":"<text>"}, one line per call, in the order the
//      answers are ready. A close request is answered {"id":…,"ok":{"closePrevented":bool}}.
// The system's requests to end the program (console.h) and the end of standard input are the
// loop's exit requests.

#include <memory>

#include "desktop/app_shell.h"

namespace vakr::shell {

class HeadlessShell final : public desktop::Shell {
  public:
    // On the process's standard input and output.
    HeadlessShell();
    ~HeadlessShell() override;

    Status build(desktop::AppBuilder builder,
                 std::shared_ptr<const desktop::AppContext> context) override;
    int run(desktop::RunEventHook on_run_event) override;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vakr::shell
