#pragma once
// A hook through which a test sees every change that the file operations of this layer make
// (platform/file.cpp reports each one), to replay them and find what a power cut at any point
// could leave on the disk. The program itself sets no observer.

#include <filesystem>
#include <string_view>

#include "platform/native_handle.h"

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

class FileChangeObserver {
  public:
    virtual ~FileChangeObserver() = default;
    // Called on the thread that made the change, after it succeeded (a close: just before).
    virtual void changed(const FileChange& change) = 0;
};

// One observer per process, or none (null). The observer must outlive its turn.
void observe_file_changes(FileChangeObserver* observer);

}  // namespace vakr::platform
