#pragma once
// The window as a screen reader meets it: the accessibility tree and the events on the
// accessibility bus, through a small AT-SPI client (support/atspi) that runs in the session.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/program.h"

namespace vakr::e2e {

struct AccessibleEvent {
    std::string type;  // "object:announcement", "object:state-changed:focused"
    std::string role;  // of the source, AT-SPI's role name with "_" for " "
    std::string name;
    int detail1 = 0;
    std::string text;  // an announcement's text
};

class ScreenReader {
  public:
    // Listens on the session's accessibility bus to the frames titled `title`. Throws when the
    // client does not start.
    ScreenReader(const Session& session, const std::string& title);

    // Runs one client command (words separated by tabs); the lines of its answer, or none when it
    // failed (the reason in failure()) or gave no answer within `limit`.
    std::optional<std::vector<std::string>> run(const std::string& command,
                                                std::chrono::milliseconds limit = 60s);
    const std::string& failure() const { return failure_; }

    // The frames' trees, one accessible a line ("  role \"name\" focusable focused").
    std::vector<std::string> tree();
    // How many accessibles have `role` and `name` (a trailing "*" matches any rest).
    int count(const std::string& role, const std::string& name);
    // Waits until at least one has them; false after `limit`.
    bool wait_for(const std::string& role, const std::string& name,
                  std::chrono::milliseconds limit = 60s);
    bool press(const std::string& role, const std::string& name, int index = 0);
    bool focus(const std::string& role, const std::string& name, int index = 0);
    // The focused accessible as "role\tname", or none.
    std::optional<std::string> focused();

    // Every event heard so far, in order.
    const std::vector<AccessibleEvent>& events() const { return events_; }
    // The first event from index `from` on that `match` accepts; waits up to `limit` for it.
    std::optional<AccessibleEvent> wait_event(
        std::size_t from, const std::function<bool(const AccessibleEvent&)>& match,
        std::chrono::milliseconds limit = 60s);
    // Every announcement from index `from` on, as "text" lines, for failure messages.
    std::string announcements_since(std::size_t from) const;

  private:
    // Reads one line; an event line is kept and none returned for it.
    std::optional<std::string> next_line(std::chrono::steady_clock::time_point deadline,
                                         bool& timed_out);

    std::unique_ptr<Program> client_;
    std::vector<AccessibleEvent> events_;
    std::string failure_;
};

}  // namespace vakr::e2e
