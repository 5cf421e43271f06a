#pragma once
// What a power cut can leave of a folder: the file changes made through the platform layer are
// recorded, and from any point of that record every disk state that a file system may show
// after the cut is built (in the manner of SQLite's crash tests and the ALICE study).
//
// The model of the file system, as POSIX promises it and ext4 behaves at worst:
// - A file's content is durable once the file was flushed (fsync, FlushFileBuffers). Content
//   written, or a truncation made, since its last flush may be lost, cut short, or kept: the
//   file then holds its last flushed content, nothing, the first half of what was written, or
//   all of it.
// - A folder's entries are durable once that folder was flushed. Each creation (of a file or a
//   folder), rename and deletion in it since then may be undone or kept, each independently of
//   the others, and those kept apply in the order they were made; a rename is undone or kept as
//   a whole (both of its names). A folder whose own creation is undone takes its content along.
// - A rename made with write-through (Windows) is not special here: the stricter model holds
//   everywhere, so the same states are tested on both systems.

#include <filesystem>
#include <iosfwd>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file_change_observer.h"

namespace vakr::platform {

// The files and folders under one folder, by path relative to it ("a/b.txt", "/"-separated).
struct DiskImage {
    struct Node {
        bool folder = false;
        std::string content;  // files only
        bool operator==(const Node&) const = default;
        bool operator<(const Node& other) const {
            return std::tie(folder, content) < std::tie(other.folder, other.content);
        }
    };
    std::map<std::string, Node> nodes;
    // Spelt out rather than defaulted with <=>: libc++ 16 has no <=> for std::map.
    bool operator==(const DiskImage&) const = default;
    bool operator<(const DiskImage& other) const { return nodes < other.nodes; }

    // What the folder holds now (every file read whole).
    static DiskImage read(const std::filesystem::path& folder);
    // Writes every node under `folder`, which should be empty.
    void write_to(const std::filesystem::path& folder) const;
    // One line per node: its path, and for a file its size and its first bytes.
    std::string describe() const;
};

// How a failed test shows an image: as describe() does.
void PrintTo(const DiskImage& image, std::ostream* out);

// One recorded change, with its paths relative to the recorded folder.
struct RecordedChange {
    FileChange::Kind kind;
    std::string path;
    std::string to;
    NativeFile file = kNoFile;
    std::string bytes;
    std::string describe() const;
};

// Observes the file layer while it lives and records the changes under `folder` (changes
// elsewhere are left out). The content of `folder` when the recorder is made is the start of
// the record, taken as durable.
class PowerCutRecorder final : public FileChangeObserver {
  public:
    explicit PowerCutRecorder(std::filesystem::path folder);
    ~PowerCutRecorder() override;
    PowerCutRecorder(const PowerCutRecorder&) = delete;
    PowerCutRecorder& operator=(const PowerCutRecorder&) = delete;

    void changed(const FileChange& change) override;

    // Ends the recording; the record stays.
    void stop();

    const DiskImage& start() const { return start_; }
    std::vector<RecordedChange> changes() const;

  private:
    std::filesystem::path folder_;
    DiskImage start_;
    mutable std::mutex mutex_;
    std::vector<RecordedChange> changes_;
    bool recording_ = true;
};

// Every disk state that a power cut may leave after the first `count` changes of the record,
// without repeats. Within one folder every combination is built; the states of sibling folders
// are paired off rather than multiplied, so that each state of each folder occurs at least once
// (the callers' folders, the font stores, share no file and are recovered each from its own).
// What the folder holds after every change of the record, as the program sees it (no power cut).
// The folder itself holds just that unless a change was made that the file layer did not
// report, and then power_cut_states would be built from a wrong record.
DiskImage image_after(const DiskImage& start, const std::vector<RecordedChange>& changes);

std::vector<DiskImage> power_cut_states(const DiskImage& start,
                                        const std::vector<RecordedChange>& changes,
                                        std::size_t count);

}  // namespace vakr::platform
