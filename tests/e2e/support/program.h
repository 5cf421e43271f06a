#pragma once
// The program under test as a child process, in an isolated session: its own HOME and XDG
// folders (so fonts, journals and fontconfig are the test's alone), its standard streams piped.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vakr::e2e {

using namespace std::chrono_literals;

// Which program a session runs: this machine's own build, or the Windows build under Wine (in a
// prefix of the tests' own). Programs built with VAKR_E2E_WINE_PREFIX know the Windows build.
enum class Target { native, wine };

// The target of the tests of this binary: wine in the tests built with VAKR_E2E_UNDER_WINE.
Target default_target();
inline bool under_wine() {
    return default_target() == Target::wine;
}

// One user's session: the folders the program and fontconfig read. Under Wine the program's
// local application data folder is a folder of the session too (the prefix is told so).
class Session {
  public:
    explicit Session(Target target = default_target());
    Target target() const { return target_; }
    const std::filesystem::path& root() const { return dir_.path(); }
    // XDG_DATA_HOME/com.vakr.fontmanager; under Wine <local application data>/com.vakr.fontmanager
    std::filesystem::path app_folder() const;
    // Programs found first on the search path (under Wine: the Unix one, where Wine's browser
    // launch finds xdg-open).
    std::filesystem::path bin_folder() const { return dir_.path() / "bin"; }
    // XDG_RUNTIME_DIR/vakr-fonts: one link per font registered for the session.
    std::filesystem::path font_folder() const;
    std::map<std::string, std::string> environment() const;

    // Extra variables for every program started in this session (DISPLAY, BROWSER, ...).
    std::map<std::string, std::string> extra;

    // The font files that fontconfig lists for this session and that live in it (none under
    // Wine, whose font table no other process sees).
    std::vector<std::string> listed_fonts() const;

    // The ids in a store's journal ("managed-fonts" or "free-fonts"); empty when absent.
    std::vector<std::string> journal_ids(const std::string& store) const;

    // Ends the user's logon session and begins a new one, as a log-off or a restart does: on
    // Linux XDG_RUNTIME_DIR comes back empty; under Wine the prefix's server ends (its volatile
    // registry keys with it) and a new persistent one starts.
    void new_login();

    // Under Wine, the names of the registry values in which the program marks the fonts it
    // registered in this logon session; empty on Linux.
    std::vector<std::string> session_font_markers() const;

  private:
    vakr::testing::TempDir dir_;
    Target target_;
};

class Program {
  public:
    Program(const std::string& executable, const Session& session,
            const std::vector<std::string>& arguments = {});
    // The headless program under test, in the session (under Wine when the session's target is).
    static std::unique_ptr<Program> headless(const Session& session);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    void send_line(const std::string& line);
    void close_input();
    // The next line of standard output, or none after `limit` or at its end.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = 30s);
    // Waits for the exit; the status (or 128 + signal), or none after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = 30s);
    void signal(int number);
    // The system's request to end the program: SIGTERM; under Wine a Ctrl+C console event.
    void request_exit();
    // The end of the user's session: SIGHUP on Linux (the session's terminal is gone); under Wine
    // `wineboot --end-session` in the tests' prefix, which sends WM_QUERYENDSESSION and
    // WM_ENDSESSION to every top-level window there and waits until their processes end. Returns
    // that wineboot run (none on Linux) for the caller to wait for.
    std::unique_ptr<Program> end_session(const Session& session);
    // Ends the program at once, nothing cleaned: SIGKILL; under Wine TerminateProcess.
    void terminate();
    // What the program wrote to standard error so far (read after it ended).
    std::string standard_error();

  private:
    void drain_error();

    pid_t pid_ = -1;
    bool wine_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffer_;
    std::string error_;
    std::optional<int> status_;
};

// A call through the headless bridge and its answer line, parsed.
struct Answer {
    std::string raw;
    bool ok = false;
    std::string id;    // the id as written back
    std::string body;  // the "ok" value as JSON text, or the "err" text
};
std::optional<Answer> parse_answer(const std::string& line);

}  // namespace vakr::e2e
