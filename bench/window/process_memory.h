#pragma once
// The memory a program costs the machine: the proportional set size (PSS) of a process and of
// every process it started, so that WebKit's web and network processes count with the window.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vakr::bench {

struct ProcessMemory {
    pid_t pid = 0;
    std::string name;  // the process's command name
    long pss_kib = 0;
};

// `root` first, then its descendants in the order /proc lists them. A process whose figures
// cannot be read counts with -1.
std::vector<ProcessMemory> process_tree_memory(pid_t root);

}  // namespace vakr::bench
