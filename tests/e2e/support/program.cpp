/*
 * Starts and drives the programs of end-to-end tests. Session owns a temporary directory with
 * home, XDG, runtime, bin and appdata folders, and builds the environment from them. Wine
 * variables come next, then `extra`, which overrides both. Under Wine, Session also points the
 * prefix's Local AppData at its own folder. Program spawns an executable with that environment and
 * three pipes, reads standard output as lines against a deadline, and collects standard error
 * without blocking. It reaps the child in wait, or kills it in the destructor if it was never
 * reaped. run_capture and run_quietly run short helper commands to completion, and parse_answer
 * splits one JSON line into id, ok or err, and body.
 */
#include "e2e/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/json_read.h"
#include "fonts/journal.h"

extern char** environ;

namespace vakr::e2e {
namespace fs = std::filesystem;

// Which build the tests target is fixed at compile time by VAKR_E2E_UNDER_WINE.
Target default_target() {
#ifdef VAKR_E2E_UNDER_WINE
    return Target::wine;
#else
    return Target::native;
#endif
}

namespace {

// Declared ahead because Session's constructor uses it before its definition.
std::string run_capture(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env);

// The variables every program started under Wine gets: the tests' prefix, quiet, no Mono or
// Gecko installers.
std::map<std::string, std::string> wine_environment() {
#ifdef VAKR_E2E_WINE_PREFIX
    // Defined only when the build gives a Wine prefix; otherwise the map is empty and Wine steps
    // get no extra variables.
    return {{"WINEPREFIX", VAKR_E2E_WINE_PREFIX},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
#else
    return {};
#endif
}

// How a Windows program is started: scripts/wine-run, as the tests of the Windows build are.
std::string wine() {
#ifdef VAKR_E2E_WINE_PREFIX
    // Empty when the build has no Wine prefix; headless() throws before reaching a spawn through
    // it in that case.
    return VAKR_E2E_WINE;
#else
    return {};
#endif
}

}  // namespace

Session::Session(Target target) : target_(target) {
    for (const char* sub : {"home", "data", "config", "cache", "runtime", "bin", "appdata"}) {
        fs::create_directories(dir_.path() / sub);
    }
    // Owner-only access, as the XDG base directory rules require of XDG_RUNTIME_DIR. new_login
    // sets the same permissions again after recreating the folder.
    fs::permissions(dir_.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    if (target_ == Target::wine) {
        // The prefix's local application data folder becomes this session's: Wine maps the
        // build machine's root to drive Z:.
        std::string folder = "Z:" + (dir_.path() / "appdata").string();
        std::replace(folder.begin(), folder.end(), '/', '\\');
        // /f overwrites the value without asking. The command's output is discarded, and the
        // session environment carries WINEPREFIX so the change lands in the tests' prefix.
        run_capture({wine(), "reg", "add",
                     "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User "
                     "Shell Folders",
                     "/v", "Local AppData", "/t", "REG_EXPAND_SZ", "/d", folder, "/f"},
                    environment());
    }
}

// Under Wine the program writes to Local AppData, which the constructor redirected to appdata;
// natively it writes under XDG_DATA_HOME.
fs::path Session::app_folder() const {
    if (target_ == Target::wine)
        return dir_.path() / "appdata" / "com.vakr.fontmanager";
    return dir_.path() / "data" / "com.vakr.fontmanager";
}

fs::path Session::font_folder() const {
    // Lies inside the runtime folder, so new_login's wipe of that folder also removes every
    // registered link on the native target.
    return dir_.path() / "runtime" / "vakr-fonts";
}

std::map<std::string, std::string> Session::environment() const {
    // The session's bin folder comes first in PATH, so executables placed there are found before
    // the system's.
    std::map<std::string, std::string> env = {
        {"HOME", (dir_.path() / "home").string()},
        {"XDG_DATA_HOME", (dir_.path() / "data").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
        {"XDG_CACHE_HOME", (dir_.path() / "cache").string()},
        {"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
        {"PATH", (dir_.path() / "bin").string() + ":/usr/local/bin:/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        // No proxy may stand between the program and 127.0.0.1.
        {"NO_PROXY", "127.0.0.1,localhost"},
    };
    if (target_ == Target::wine) {
        for (const auto& [key, value] : wine_environment())
            env[key] = value;
    }
    // Applied last, so a test's settings such as DISPLAY or a bus address win over both the
    // defaults and the Wine variables.
    for (const auto& [key, value] : extra)
        env[key] = value;
    return env;
}

namespace {

// The pointers point into `storage`'s strings, so `storage` must outlive the result and must not
// change size while it is used. The trailing null ends the list, as posix_spawn requires.
std::vector<char*> c_strings(std::vector<std::string>& storage) {
    std::vector<char*> out;
    for (auto& s : storage)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string run_capture(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env) {
    int pipe_fds[2];
    // A pipe failure gives empty output, which looks the same as a command that printed nothing.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    // Standard error goes to /dev/null, and standard input is inherited.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = argv, envs;
    for (const auto& [k, v] : env)
        envs.push_back(k + "=" + v);
    auto a = c_strings(args), e = c_strings(envs);
    pid_t pid = -1;
    // posix_spawnp looks up a bare name such as "fc-list" through PATH.
    const int rc = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end lets read see end of file once the child exits. O_CLOEXEC
    // keeps the child from holding the read end.
    close(pipe_fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        // The output is read to its end before waitpid, so a child writing more than the pipe
        // holds is never left blocked.
        while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0)
            out.append(buf, n);
        int status = 0;
        // The child is reaped so it does not linger; its exit status is ignored.
        waitpid(pid, &status, 0);
    }
    close(pipe_fds[0]);
    return out;
}

// Runs a program to its end with nothing of its own on the standard streams.
void run_quietly(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    std::vector<std::string> args = argv, envs;
    for (const auto& [k, v] : env)
        envs.push_back(k + "=" + v);
    auto a = c_strings(args), e = c_strings(envs);
    pid_t pid = -1;
    // The child is waited for only when it started; its status is ignored either way.
    if (posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// The lines of a command's output, without their line ends.
std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For example, "a\n\nb\n" gives {"a", "", "b"}: a trailing line end adds no empty final line,
    // but an inner blank line is kept.
    while (start < out.size()) {
        auto end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<std::string> Session::listed_fonts() const {
    // No fontconfig query is made under Wine; the result is always empty there.
    if (target_ == Target::wine)
        return {};
    // fc-list runs with the session's environment. Only the paths beginning with the session's
    // root() survive the filter below.
    const std::string out = run_capture({"fc-list", "--format=%{file}\n"}, environment());
    std::vector<std::string> files;
    for (const std::string& line : lines_of(out)) {
        if (line.starts_with(root().string()))
            files.push_back(line);
    }
    return files;
}

std::vector<std::string> Session::journal_ids(const std::string& store) const {
    const fs::path path = app_folder() / store / "journal.json";
    // No journal gives no ids; an unparseable one gives the single "<unreadable journal>" entry.
    if (!fs::exists(path))
        return {};
    auto journal = fonts::parse_journal(vakr::testing::read_file(path));
    std::vector<std::string> ids;
    if (!journal)
        return {"<unreadable journal>"};
    for (const auto& [id, record] : *journal)
        ids.push_back(id);
    return ids;
}

void Session::new_login() {
    if (target_ == Target::wine) {
        // Ended and awaited, then started again as scripts/wine-warm starts it: Wine's daemons
        // keep the output they inherit open, so they get none.
        const std::map<std::string, std::string> env = environment();
        // -k kills the prefix's processes, -w waits until the server has gone, and -p starts a
        // persistent server. wineboot then runs the prefix's startup again.
        for (const std::vector<std::string>& step : {std::vector<std::string>{"wineserver", "-k"},
                                                     {"wineserver", "-w"},
                                                     {"wineserver", "-p"},
                                                     {wine(), "wineboot"}}) {
            run_quietly(step, env);
        }
        return;
    }
    const fs::path runtime = dir_.path() / "runtime";
    // On the native target, a new login means a fresh, empty runtime folder. Whatever the previous
    // run put there is dropped, including the font folder's links.
    fs::remove_all(runtime);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
}

std::vector<std::string> Session::session_font_markers() const {
    // Session font markers exist only in the Wine registry; natively the result is always empty.
    if (target_ != Target::wine)
        return {};
    const std::string out =
        run_capture({wine(), "reg", "query", "HKCU\\Software\\com.vakr.fontmanager\\Session fonts"},
                    environment());
    // One line per value: four spaces, the name, four spaces, the type, the data.
    std::vector<std::string> names;
    for (const std::string& line : lines_of(out)) {
        if (!line.starts_with("    "))
            continue;
        // The search starts after the four leading spaces, so a name containing spaces stays
        // whole. For example, "    Inter    REG_SZ    x" gives "Inter". Lines without the leading
        // spaces, such as the key's own path, are skipped.
        const auto type = line.find("    REG_", 4);
        if (type != std::string::npos)
            names.push_back(line.substr(4, type - 4));
    }
    return names;
}

// wine_ records the target once, so request_exit, end_session and terminate pick their Wine paths
// without a session.
Program::Program(const std::string& executable, const Session& session,
                 const std::vector<std::string>& arguments)
    : wine_(session.target() == Target::wine) {
    int in[2], out[2], err[2];
    // All pipes are close-on-exec, so only the copies duplicated onto descriptors 0, 1 and 2
    // survive in the child.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> args = {executable};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envs;
    for (const auto& [k, v] : session.environment())
        envs.push_back(k + "=" + v);
    auto a = c_strings(args), e = c_strings(envs);
    // Unlike run_capture, this uses posix_spawn, so `executable` must be a path and is not looked
    // up in PATH. The executable is also argv[0].
    const int rc = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that reading standard output sees end of file when the
    // child exits, and the child sees end of input once close_input runs.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(rc));
    }
    // Standard error is made non-blocking so drain_error returns with what is there instead of
    // waiting for the child. Standard output stays blocking and is read only after poll reports
    // data.
    fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
}

std::unique_ptr<Program> Program::headless(const Session& session,
                                           const std::vector<std::string>& arguments) {
#ifdef VAKR_E2E_WINE_PREFIX
    // Under Wine, the started program is wine itself, with the Windows executable as its first
    // argument ahead of the test's arguments.
    if (session.target() == Target::wine) {
        std::vector<std::string> wine_arguments = {VAKR_E2E_WINDOWS_HEADLESS};
        wine_arguments.insert(wine_arguments.end(), arguments.begin(), arguments.end());
        return std::make_unique<Program>(wine(), session, wine_arguments);
    }
#endif
    if (session.target() == Target::wine)
        throw std::runtime_error("this program was built without the Windows program");
    return std::make_unique<Program>(VAKR_E2E_HEADLESS, session, arguments);
}

Program::~Program() {
    // The child is killed and reaped only if wait has not already reaped it. After reaping, the
    // pid may belong to another process.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0)
            close(fd);
    }
}

void Program::send_line(const std::string& line) {
    // Partial writes are resumed where they stopped. A failed or empty write ends the attempt
    // silently, and the rest goes unsent.
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void Program::close_input() {
    if (in_ >= 0)
        close(in_);
    // With -1 stored, a second close_input or the destructor leaves the descriptor alone.
    in_ = -1;
}

std::optional<std::string> Program::read_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // buffer_ holds any bytes read past the last line returned. A line comes back without its
        // '\n'.
        if (auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A limit of zero returns nothing unless a whole line is already buffered.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        // On a timeout or interruption the loop recomputes the time left, and once the deadline
        // has passed it returns nullopt.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = read(out_, buf, sizeof buf);
        // End of file or an error ends reading. Bytes of an unterminated last line stay in buffer_
        // and are never returned.
        if (n <= 0)
            return std::nullopt;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<int> Program::wait(std::chrono::milliseconds limit) {
    // The status is cached, so a second wait returns at once without calling waitpid on an already
    // reaped pid.
    if (status_)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Draining on each round keeps a child that fills the standard error pipe from blocking
        // before it can exit.
        drain_error();
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // For example, exit(2) gives 2, and death by SIGTERM (15) gives 128 + 15 = 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Drained once more after exit, to catch what the child wrote last.
            drain_error();
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // Checks every 10 ms until the deadline.
        usleep(10000);
    }
}

void Program::signal(int number) {
    // No signal is sent after reaping, so a reused pid is never hit.
    if (pid_ > 0 && !status_)
        kill(pid_, number);
}

void Program::request_exit() {
    // Wine hands SIGINT to the program as the console's Ctrl+C event.
    signal(wine_ ? SIGINT : SIGTERM);
}

// On the native target this sends SIGHUP and returns null. Under Wine it starts wineboot
// --end-session as a separate Program, which the caller owns and waits for.
std::unique_ptr<Program> Program::end_session(const Session& session) {
    if (!wine_) {
        signal(SIGHUP);
        return nullptr;
    }
    return std::make_unique<Program>(wine(), session,
                                     std::vector<std::string>{"wineboot", "--end-session"});
}

void Program::terminate() {
    // Does nothing once the child has been reaped, or if it never started.
    if (pid_ <= 0 || status_)
        return;
    if (wine_) {
        // TerminateProcess through Windows' own tool: the tests' prefix runs one program at a
        // time, so its image name is enough.
        std::map<std::string, std::string> env = wine_environment();
        // run_capture passes this map as the whole environment, so the command gets only the Wine
        // variables and this PATH, not the session's folders.
        env["PATH"] = "/usr/bin:/bin";
        run_capture({wine(), "taskkill", "/f", "/im", "vakr-font-manager-headless.exe"}, env);
        return;
    }
    // After SIGKILL the child still has to be reaped by wait or the destructor.
    signal(SIGKILL);
}

void Program::drain_error() {
    char buf[4096];
    ssize_t n;
    // On the non-blocking descriptor, the loop stops when no data is waiting (read returns -1) or
    // at end of file.
    while ((n = read(err_, buf, sizeof buf)) > 0)
        error_.append(buf, static_cast<std::size_t>(n));
}

// Returns everything collected since the start, not just the new part.
std::string Program::standard_error() {
    drain_error();
    return error_;
}

std::optional<Answer> parse_answer(const std::string& line) {
    auto value = base::parse_json(line);
    if (!value || !value->is_object())
        return std::nullopt;
    Answer answer;
    answer.raw = line;
    const base::JsonValue* id = value->find("id");
    // A line without "id" is rejected. An id that is neither a string nor an unsigned number
    // leaves answer.id as Answer's default.
    if (id == nullptr)
        return std::nullopt;
    if (id->is_string()) {
        answer.id = id->as_string();
    } else if (id->is_unsigned()) {
        answer.id = std::to_string(id->as_unsigned());
    }
    // An "err" member decides the answer: it must be a string, it becomes the body, and ok keeps
    // its default.
    if (const base::JsonValue* err = value->find("err")) {
        if (!err->is_string())
            return std::nullopt;
        answer.body = err->as_string();
        return answer;
    }
    // The "ok" member's text, cut from the line: everything after "ok": up to the final "}".
    const auto at = line.find("\"ok\":");
    // Both the literal "ok": text and a parsed "ok" member must be present.
    if (at == std::string::npos || value->find("ok") == nullptr)
        return std::nullopt;
    answer.ok = true;
    // This assumes no space after the colon and the line ending with the object's closing brace.
    // For example, {"id":1,"ok":{"a":2}} gives the body {"a":2}: it starts 5 characters after the
    // match and drops the last character.
    answer.body = line.substr(at + 5, line.size() - at - 6);
    return answer;
}

}  // namespace vakr::e2e
