#pragma once
// The window: GTK 3 hosting WebKitGTK. The page is served from our own secure URI scheme out of
// the asset table, with the content security policy on every HTML answer; the bridge object is
// defined at document start and talks to native code through a script message handler with
// reply.

#include <memory>

#include "desktop/app_shell.h"

namespace vakr::shell {

class GtkShell final : public desktop::Shell {
  public:
    GtkShell(int* argc, char*** argv);
    ~GtkShell() override;

    Status build(desktop::AppBuilder builder,
                 std::shared_ptr<const desktop::AppContext> context) override;
    int run(desktop::RunEventHook on_run_event) override;
    void show_startup_failure(std::string_view message) override;

    struct Impl;

  private:
    Impl* impl_;  // lives until the process ends: callbacks of the toolkit refer to it
};

}  // namespace vakr::shell
