// vakr-font-manager-headless: the program with its page bridge on standard input and output.

#include "desktop/app_main.h"
#include "shell/headless/console.h"
#include "shell/headless/headless_shell.h"

int main() {
    vakr::shell::prepare_exit_requests();
    vakr::shell::HeadlessShell shell;
    vakr::desktop::end_process(vakr::desktop::app_main(shell));
}
