#pragma once
// The memory a program costs the machine: the proportional set size (PSS) of a process and of
// every process it started, so that WebKit's web and network processes count with the window.
//
// The kernel's PSS divides a shared page among every process that maps it, also processes of
// other programs: on a machine where others run WebKit too, it shrinks. The program's own share
// divides a page only among the program's processes, which is what the kernel reports on a
// quiet machine; it needs the page frame numbers (/proc/PID/pagemap), which only root reads.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vakr::bench {

struct ProcessMemory {
    pid_t pid = 0;
    std::string name;             // the process's command name
    long pss_kib = -1;            // the kernel's figure; -1 when unreadable
    std::optional<long> own_kib;  // its share of the program's pages alone
};

// `root` first, then its descendants.
std::vector<ProcessMemory> process_tree_memory(pid_t root);

}  // namespace vakr::bench
