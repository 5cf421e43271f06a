// vakr-font-manager-headless: the program with its page bridge on standard input and output.

#include "desktop/app_main.h"
#include "desktop/command_line.h"
#include "platform/arguments.h"
#include "shell/headless/console.h"
#include "shell/headless/headless_shell.h"

int main(int argc, char** argv) {
    // Options first: they start no thread and touch neither the console's exit requests nor
    // the program's folder.
    if (auto answer = vakr::desktop::answer_command_line(
            "vakr-font-manager-headless",
            "Without an option it serves its page bridge as JSON lines on stdin and stdout.",
            vakr::platform::program_arguments(argc, argv))) {
        return vakr::desktop::print_command_line_answer(*answer);
    }
    vakr::shell::prepare_exit_requests();
    vakr::shell::HeadlessShell shell;
    vakr::desktop::end_process(vakr::desktop::app_main(shell));
}
