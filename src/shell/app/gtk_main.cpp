// vakr-font-manager: the program in its window.

#include <signal.h>

#include "desktop/app_main.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    vakr::shell::GtkShell shell(&argc, &argv);
    vakr::desktop::end_process(vakr::desktop::app_main(shell));
}
