// vakr-font-manager-headless: the program with its page bridge on standard input and output.

#include <unistd.h>

#include "desktop/app_main.h"
#include "shell/headless/headless_shell.h"

int main() {
    vakr::shell::block_exit_signals();
    vakr::shell::HeadlessShell shell(STDIN_FILENO, STDOUT_FILENO);
    vakr::desktop::end_process(vakr::desktop::app_main(shell));
}
