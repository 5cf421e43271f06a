/*
 * Walks /proc to find a process and every descendant, then reads each one's command name and the
 * kernel's PSS from smaps_rollup. It then tries to read, through pagemap, the physical frame of
 * every resident page of every process in that tree. It counts how many mappings in the tree point
 * at each frame and credits each process with 4 KiB per page, divided by that count. The kernel
 * figures are always filled. own_kib is filled for every process or for none, depending on whether
 * all frames could be read.
 */
#include "window/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace vakr::bench {
namespace {

namespace fs = std::filesystem;

// Page size assumed both for pagemap offsets and for the 4 KiB that each resident frame is worth.
constexpr std::uint64_t k_page = 4096;

// The parent of `pid` from /proc/PID/stat ("pid (comm) state ppid ..."; comm may hold spaces).
pid_t parent_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The last ')' ends comm even when comm holds ')' or spaces, and the state and then the parent
    // pid follow it; a vanished process gives empty text and parent 0.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// Empty when the process has gone.
std::string name_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

long pss_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(file, line)) {
        // Matches only the "Pss:" line, not "Pss_Anon:" and its kin; the value is in kB.
        if (line.starts_with("Pss:"))
            return std::strtol(line.c_str() + 4, nullptr, 10);
    }
    // Returned when the file cannot be read or has no Pss line.
    return -1;
}

// The page frames a process has resident, one entry per mapped page; none without the right to
// read frame numbers.
std::optional<std::vector<std::uint64_t>> resident_frames(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    const int pagemap = open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
        return std::nullopt;
    std::vector<std::uint64_t> frames;
    std::ifstream smaps(base + "/smaps");
    std::string line;
    std::uint64_t start = 0, end = 0;
    bool hidden = false;
    // Room for 65536 entries; a mapping with more pages is read in several preads.
    std::vector<std::uint64_t> entries(1 << 16);
    while (!hidden && std::getline(smaps, line)) {
        // A mapping's header, "start-end perms offset ...", or one of its fields, "Rss: 4 kB".
        if (line.find('-') < line.find(' ')) {
            // Keeps the current mapping's range for the Rss line that follows it.
            std::sscanf(line.c_str(), "%lx-%lx", &start, &end);
            continue;
        }
        // Only mappings with resident pages are read: the engine reserves gigabytes it never
        // touches.
        if (!line.starts_with("Rss:") || std::strtol(line.c_str() + 4, nullptr, 10) == 0)
            continue;
        for (std::uint64_t page = start / k_page; page < end / k_page && !hidden;) {
            const std::size_t count = std::min<std::uint64_t>(entries.size(), end / k_page - page);
            const auto bytes = static_cast<ssize_t>(count * sizeof(std::uint64_t));
            // pagemap holds one 8-byte entry per virtual page, so page N's entry starts at byte
            // N*8; a short read abandons the rest of this mapping.
            if (pread(pagemap, entries.data(), bytes, static_cast<off_t>(page * 8)) != bytes)
                break;
            for (std::size_t i = 0; i < count; ++i) {
                // Bit 63 marks a present page and bits 0 to 54 hold its frame number.
                if ((entries[i] >> 63) == 0)
                    continue;  // not present
                const std::uint64_t frame = entries[i] & ((1ull << 55) - 1);
                hidden = frame == 0;  // frame numbers are withheld from us
                if (hidden)
                    break;
                frames.push_back(frame);
            }
            page += count;
        }
    }
    close(pagemap);
    // No frames at all is treated like withheld ones, so the caller gets no share rather than a
    // share of zero.
    if (hidden || frames.empty())
        return std::nullopt;
    return frames;
}

}  // namespace

std::vector<ProcessMemory> process_tree_memory(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    // Every numeric entry is a process; keying the map by parent lets the tree be walked down from
    // root.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        children.emplace(parent_of(pid), pid);
    }
    std::vector<ProcessMemory> out;
    std::vector<pid_t> queue{root};
    // Breadth-first: the queue grows while it is walked, so root comes first, then its children,
    // then theirs.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const pid_t pid = queue[i];
        out.push_back({pid, name_of(pid), pss_of(pid), std::nullopt});
        auto [begin, end] = children.equal_range(pid);
        for (auto it = begin; it != end; ++it)
            queue.push_back(it->second);
    }

    // The program's own share: each resident page divided among the program's mappings of it.
    std::vector<std::optional<std::vector<std::uint64_t>>> frames;
    std::unordered_map<std::uint64_t, int> mappings;
    for (const auto& process : out) {
        frames.push_back(resident_frames(process.pid));
        // One unreadable process leaves own_kib empty for all of them, so the own figures are
        // never partial.
        if (!frames.back())
            return out;
        for (std::uint64_t frame : *frames.back())
            ++mappings[frame];
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        double kib = 0;
        for (std::uint64_t frame : *frames[i])
            kib += static_cast<double>(k_page / 1024) / mappings[frame];
        // Truncated to whole KiB.
        out[i].own_kib = static_cast<long>(kib);
    }
    return out;
}

}  // namespace vakr::bench
