#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace vakr::platform {
namespace {

std::string spawn_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::vector<char*> make_argv(const std::string& program,
                             const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Owns a posix_spawn_file_actions_t for the length of one spawn. Its last action closes every
// descriptor above the three standard ones: whatever lacks close-on-exec (libcurl's sockets and
// its internal socket pair, a pipe of a spawn running at the same time) would otherwise reach the
// program and the browser it starts, and keep our connections open after we have ended.
class FileActions {
  public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

    // Called after the standard streams are set up.
    bool close_the_rest() { return posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0; }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Owns a posix_spawnattr_t that gives the child a clean signal state: the caller may block the
// exit signals (to take them on a thread of its own) or ignore SIGPIPE, and both would otherwise
// pass on to the program and to the browser it starts, which then could not be ended normally.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        if (posix_spawnattr_init(&attributes_) != 0)
            return;
        initialised_ = true;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ok_ = posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
              posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
              posix_spawnattr_setflags(&attributes_,
                                       POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnAttributes() {
        if (initialised_)
            posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
    bool initialised_ = false;
    bool ok_ = false;
};

int wait_for(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

}  // namespace

Result<CapturedRun> run_and_capture(const std::string& program,
                                    const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return fail(spawn_error_text(errno));

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return fail("cannot prepare the child process");
    }
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    if (!actions.close_the_rest()) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return fail("cannot prepare the child process");
    }

    auto argv = make_argv(program, arguments);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return fail(spawn_error_text(spawned));
    }

    CapturedRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got > 0) {
            run.standard_output.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    close(pipe_fds[0]);

    int status = 0;
    if (wait_for(pid, status) == 0 && WIFEXITED(status)) {
        run.exited = true;
        run.exit_code = WEXITSTATUS(status);
    }
    return run;
}

Status start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return fail("cannot prepare the child process");
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    if (!actions.close_the_rest())
        return fail("cannot prepare the child process");

    auto argv = make_argv(program, arguments);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (spawned != 0)
        return fail(spawn_error_text(spawned));

    // Nothing needs the exit status; the thread only reaps the child. If no thread can be made,
    // wait here rather than leave a zombie behind.
    try {
        std::thread([pid] {
            int status = 0;
            wait_for(pid, status);
        }).detach();
    } catch (const std::system_error&) {
        int status = 0;
        wait_for(pid, status);
    }
    return ok();
}

CommandLine browser_launch_command(const std::string& address) {
    return {"xdg-open", {address}};
}

}  // namespace vakr::platform
