#pragma once
// The window outlives the engine's page process. When that process ends, for whatever reason
// (a crash, the system's out-of-memory killer), the page is loaded again into a new one; the
// program's state lives in this process and is untouched, so the page comes back as it was. A
// page whose process ends again and again is given up: the window shows a message of its own
// instead, and closing the window still runs the exit hand-shake.

#include <webkit2/webkit2.h>

#include <string>

#include "shell/restart_budget.h"

namespace vakr::shell {

class PageRecovery {
  public:
    // Watches `view`, the child of `window`; `page` is the address it loads again.
    PageRecovery(GtkWindow* window, WebKitWebView* view, std::string page);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

  private:
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              gpointer self);
    void give_up();

    GtkWindow* window_;
    WebKitWebView* view_;  // a reference of our own: the view outlives its place in the window
    std::string page_;
    RestartBudget budget_;
    gulong handler_ = 0;
    guint reload_ = 0;
};

}  // namespace vakr::shell
