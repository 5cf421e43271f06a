// The child program of the platform tests: each run does one job and ends.
//   lock <file>                 take the store lock: exit 0, 3 when it is held, 1 when the file
//                               cannot be opened
//   args <argument>...          print each argument as <byte count>:<bytes>\n
//   emit <count>                print that many bytes
//   stdin-size                  read standard input to its end, then print how many bytes came
//   stderr <text>               write the text to standard error only
//   exit <code>                 end with that exit code
//   wait-for <gate> [<marker>]  wait (a minute at most) until the gate file exists, then create
//                               the marker; exit 1 when the gate never came
//   hold <started> <gate>       create the file <started>, then wait for the gate as above,
//                               holding whatever this process was given meanwhile
// and the jobs of this system (child/<system>/system_jobs.cpp). Copied under the name of a
// program that a test plants where it must not be found (hostname, rundll32), it does no job:
// it creates a file named after itself with ".ran" added, prints "planted" and ends.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child/child.h"
#include "platform/file_lock.h"
#include "support/arguments.h"

namespace {

namespace fs = std::filesystem;
using vakr::testing::path_from_utf8;

int lock(const fs::path& file) {
    auto opened = vakr::platform::LockFile::open(file);
    if (!opened)
        return 1;
    return opened->try_lock_exclusive() ? 0 : 3;
}

int print_arguments(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments)
        std::printf("%zu:%s\n", argument.size(), argument.c_str());
    return 0;
}

int emit(std::size_t count) {
    const std::string block(4096, 'x');
    for (; count > 0; count -= std::min(count, block.size()))
        std::fwrite(block.data(), 1, std::min(count, block.size()), stdout);
    return 0;
}

int stdin_size() {
    std::size_t total = 0;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
        total += got;
    std::printf("%zu", total);
    return 0;
}

int wait_for(const fs::path& gate, const fs::path& marker) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fs::exists(gate)) {
        if (std::chrono::steady_clock::now() > give_up)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!marker.empty())
        std::ofstream(marker) << "done";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vakr::testing;
    child::use_binary_output();
    const fs::path self = child::own_executable();
    if (const auto name = self.stem(); name == "hostname" || name == "rundll32") {
        std::ofstream(fs::path(self) += ".ran") << "ran";
        std::printf("planted\n");
        return 0;
    }

    const std::vector<std::string> all = utf8_arguments(argc, argv);
    if (all.empty())
        return 64;
    const std::string& job = all[0];
    const std::vector<std::string> arguments(all.begin() + 1, all.end());
    const auto argument = [&](std::size_t i) { return i < arguments.size() ? arguments[i] : ""; };
    if (job == "lock")
        return lock(path_from_utf8(argument(0)));
    if (job == "args")
        return print_arguments(arguments);
    if (job == "emit")
        return emit(std::stoul(argument(0)));
    if (job == "stdin-size")
        return stdin_size();
    if (job == "stderr") {
        std::fprintf(stderr, "%s", argument(0).c_str());
        return 0;
    }
    if (job == "exit")
        return std::stoi(argument(0));
    if (job == "wait-for")
        return wait_for(path_from_utf8(argument(0)), path_from_utf8(argument(1)));
    if (job == "hold") {
        std::ofstream(path_from_utf8(argument(0))) << "started";
        return wait_for(path_from_utf8(argument(1)), {});
    }
    return child::run_system_job(job, arguments).value_or(64);
}
