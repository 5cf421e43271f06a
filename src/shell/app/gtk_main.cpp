// vakr-font-manager: the program in its window.

#include <malloc.h>
#include <signal.h>

#include "desktop/app_main.h"
#include "desktop/command_line.h"
#include "platform/arguments.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
    // Options first: they need neither the display nor the program's folder.
    if (auto answer = vakr::desktop::answer_command_line(
            "vakr-font-manager", "Without an option it opens its window.",
            vakr::platform::program_arguments(argc, argv))) {
        return vakr::desktop::print_command_line_answer(*answer);
    }
    signal(SIGPIPE, SIG_IGN);
    // Every poll builds and writes a snapshot of over a megabyte on whichever worker thread runs
    // it. With glibc's defaults each such thread grows an arena of its own and keeps the freed
    // blocks; two arenas are plenty for a program that does little at once.
    mallopt(M_ARENA_MAX, 2);
    vakr::shell::GtkShell shell(&argc, &argv);
    vakr::desktop::end_process(vakr::desktop::app_main(shell));
}
