#pragma once
// Sees every change that the file functions of this layer make, for the tests that replay them
// to find what a power cut at any point could leave on the disk. The program watches nothing.

#include <filesystem>
#include <string_view>

#include "platform/file.h"

namespace vakr::platform {

struct FileChange {
    enum class Kind {
        opened,           // open_file_for_write: the file was created, or truncated
        lock_opened,      // LockFile::open: created when missing, never truncated
        written,          // write_all: `bytes` appended
        flushed,          // flush_to_disk
        closed,           // close
        renamed,          // rename_replacing: `path` to `to`
        deleted,          // delete_file
        folders_created,  // create_folders: `path` and its missing parents
    };
    Kind kind;
    std::filesystem::path path;  // empty for written, flushed and closed
    std::filesystem::path to;
    NativeFile file = kNoFile;  // opened, lock_opened, written, flushed, closed
    std::string_view bytes;     // written
};

class FileWatcher {
  public:
    virtual ~FileWatcher() = default;
    // Called on the thread that made the change, after it succeeded.
    virtual void changed(const FileChange& change) = 0;
};

// One watcher per process, or none (null). The watcher must outlive its watch.
void watch_file_changes(FileWatcher* watcher);

// The current watcher; the file functions report to it.
FileWatcher* file_watcher();

inline void report_file_change(const FileChange& change) {
    if (FileWatcher* watcher = file_watcher())
        watcher->changed(change);
}

}  // namespace vakr::platform
