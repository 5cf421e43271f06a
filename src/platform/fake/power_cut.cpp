/*
 * Records the file changes made under one folder and replays them to list what a power cut could
 * leave there. PowerCutRecorder reads the folder as the durable start, registers itself as the
 * process's file-change observer and turns each reported change into a RecordedChange with
 * folder-relative paths. Changes that name only a handle get the path of that handle's open.
 * image_after and power_cut_states replay a record into a Model: a table of inodes where index 0
 * is the folder itself, each file holding its flushed and its visible content, and each folder its
 * entries plus the entry changes not yet durable. states() walks the folders from the root,
 * memoised per inode, and combines the kept and undone variants into DiskImages.
 */
#include "platform/fake/power_cut.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened throws instead of reading as empty content.
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps at most the first 48 bytes and shows each byte outside printable ASCII (0x20 to 0x7e) as
// '.', so binary content prints on one line.
std::string shown(std::string_view bytes) {
    std::string out;
    for (const char c : bytes.substr(0, 48))
        out += (c >= 0x20 && c < 0x7f) ? c : '.';
    return out;
}

const char* kind_name(FileChange::Kind kind) {
    switch (kind) {
        case FileChange::Kind::opened:
            return "open";
        case FileChange::Kind::lock_opened:
            return "open lock";
        case FileChange::Kind::written:
            return "write";
        case FileChange::Kind::flushed:
            return "flush";
        case FileChange::Kind::closed:
            return "close";
        case FileChange::Kind::renamed:
            return "rename";
        case FileChange::Kind::deleted:
            return "delete";
        case FileChange::Kind::folders_created:
            return "create folders";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

// The model: inodes, and for each folder its durable entries and the entry changes made since
// its last flush.
using Entries = std::map<std::string, int>;

// One entry change as made by a single call. Its sets apply in order and are kept or undone
// together; a nullopt inode removes the name.
struct EntryChange {
    std::vector<std::pair<std::string, std::optional<int>>> sets;  // name -> inode, or none
};

// An inode is identified by its index in Model::inodes_. The entry fields and pending are used for
// folders; durable and current are used for files.
struct Inode {
    bool folder = false;
    std::string durable;  // files: the content as of the last flush
    std::string current;  // files: the content the program sees
    // The entries taken as durable; here they are filled only from the start image.
    Entries durable_entries;
    Entries entries;
    // Every entry change since the start, in order; folder_states builds its subsets from these.
    std::vector<EntryChange> pending;
};

// Empty parts are dropped: "a//b/" gives {"a", "b"}, and "" gives no parts.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

class Model {
  public:
    explicit Model(const DiskImage& start) {
        inodes_.push_back(Inode{.folder = true});
        // Parents sort before their content.
        for (const auto& [path, node] : start.nodes) {
            // In map order "a" sorts before "a/b", and "a-b" between them since '-' is below '/',
            // so locate finds each parent before its content. Start nodes go into both the durable
            // and the visible side with nothing pending.
            auto [parent, name] = locate(path);
            if (parent < 0)
                throw std::logic_error("start image without the folder of " + path);
            const int inode = add(node.folder);
            inodes_[inode].durable = inodes_[inode].current = node.content;
            inodes_[parent].durable_entries[name] = inode;
            inodes_[parent].entries[name] = inode;
        }
    }

    // Replays one recorded change on the visible side. Content becomes durable only through a
    // flush, and every entry change is also queued in its folder's pending list. A path whose
    // folder is missing is skipped.
    void apply(const RecordedChange& change) {
        using Kind = FileChange::Kind;
        switch (change.kind) {
            case Kind::opened:
            case Kind::lock_opened: {
                auto [parent, name] = locate(change.path);
                if (parent < 0)
                    return;
                int inode;
                // Opening an existing file keeps its durable content and empties only current, so
                // a cut may lose the truncation; a lock open never truncates.
                if (auto it = inodes_[parent].entries.find(name);
                    it != inodes_[parent].entries.end()) {
                    inode = it->second;
                    if (change.kind == Kind::opened)
                        inodes_[inode].current.clear();
                } else {
                    // A new file starts with empty durable and current content, and its creation
                    // is a pending entry change in its folder.
                    inode = add(false);
                    set_entry(parent, {{name, inode}});
                }
                // Only write handles are tracked, so a write, flush or close on a lock handle
                // finds nothing in open_.
                if (change.kind == Kind::opened)
                    open_[change.file] = inode;
                return;
            }
            case Kind::written:
                if (auto it = open_.find(change.file); it != open_.end())
                    inodes_[it->second].current += change.bytes;
                return;
            case Kind::flushed:
                // A flush makes the file's content durable but not its folder entry, so a new file
                // can still vanish after its flush.
                if (auto it = open_.find(change.file); it != open_.end())
                    inodes_[it->second].durable = inodes_[it->second].current;
                return;
            case Kind::closed:
                // Dropping the handle lets a later open that reuses the same number map to its own
                // inode.
                open_.erase(change.file);
                return;
            case Kind::renamed: {
                auto [from_parent, from_name] = locate(change.path);
                auto [to_parent, to_name] = locate(change.to);
                // A rename with either end outside the folder is recorded with an empty path,
                // which gives -1 here and leaves the model unchanged.
                if (from_parent < 0 || to_parent < 0)
                    return;
                auto it = inodes_[from_parent].entries.find(from_name);
                if (it == inodes_[from_parent].entries.end())
                    return;
                const int inode = it->second;
                if (from_parent == to_parent) {
                    // The new name is set before the old one is removed, both in one EntryChange.
                    set_entry(from_parent, {{to_name, inode}, {from_name, std::nullopt}});
                } else {
                    // Two folders, two changes, each kept or undone on its own.
                    set_entry(to_parent, {{to_name, inode}});
                    set_entry(from_parent, {{from_name, std::nullopt}});
                }
                return;
            }
            case Kind::deleted: {
                auto [parent, name] = locate(change.path);
                // Deleting a name the folder lacks records no pending change.
                if (parent >= 0 && inodes_[parent].entries.contains(name))
                    set_entry(parent, {{name, std::nullopt}});
                return;
            }
            case Kind::folders_created: {
                int folder = 0;
                // Existing entries are walked through. Each missing folder becomes its own pending
                // creation in its parent, so a cut may keep "a" and lose "a/b".
                for (const auto& name : components(change.path)) {
                    auto it = inodes_[folder].entries.find(name);
                    if (it != inodes_[folder].entries.end()) {
                        folder = it->second;
                        continue;
                    }
                    const int made = add(true);
                    set_entry(folder, {{name, made}});
                    folder = made;
                }
                return;
            }
        }
    }

    // The folder as the program sees it now.
    DiskImage current() const {
        DiskImage image;
        add_current(0, "", image);
        return image;
    }

    std::vector<DiskImage> states() {
        // Cleared on each call, since apply may have changed the model after the last one.
        memo_.clear();
        return folder_states(0, "");
    }

  private:
    int add(bool folder) {
        inodes_.push_back(Inode{.folder = folder});
        // Inodes are only ever appended, so an index stays valid as an identity.
        return static_cast<int>(inodes_.size()) - 1;
    }

    // Applies the change to the visible entries now and queues the same change for folder_states
    // to keep or undo.
    void set_entry(int folder, std::vector<std::pair<std::string, std::optional<int>>> sets) {
        for (const auto& [name, inode] : sets) {
            if (inode)
                inodes_[folder].entries[name] = *inode;
            else
                inodes_[folder].entries.erase(name);
        }
        inodes_[folder].pending.push_back({std::move(sets)});
    }

    // The folder that holds the entry of `path` as the program sees it now, and the entry's
    // name; -1 when a folder on the way is missing.
    std::pair<int, std::string> locate(const std::string& path) const {
        // Every part but the last must be a present folder; the last need not exist. For "a/b.txt"
        // with folder "a" present, the result is {inode of a, "b.txt"}.
        std::vector<std::string> parts = components(path);
        if (parts.empty())
            return {-1, {}};
        int folder = 0;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            auto it = inodes_[folder].entries.find(parts[i]);
            if (it == inodes_[folder].entries.end() || !inodes_[it->second].folder)
                return {-1, {}};
            folder = it->second;
        }
        return {folder, parts.back()};
    }

    // Depth-first over the visible entries, building '/'-joined paths the way DiskImage::read
    // does.
    void add_current(int folder, const std::string& prefix, DiskImage& image) const {
        for (const auto& [name, inode] : inodes_[folder].entries) {
            const std::string path = prefix + name;
            if (inodes_[inode].folder) {
                image.nodes[path] = DiskImage::Node{.folder = true};
                add_current(inode, path + "/", image);
            } else {
                image.nodes[path] =
                    DiskImage::Node{.folder = false, .content = inodes_[inode].current};
            }
        }
    }

    // The possible contents of a file after a cut. With durable "ab" and current "abcd", the
    // candidates "ab", "", "ab" and "abcd" collapse in the set to three. An unchanged file has
    // one.
    static std::vector<std::string> contents(const Inode& file) {
        if (file.durable == file.current)
            return {file.current};
        std::set<std::string> kinds = {file.durable, std::string(),
                                       file.current.substr(0, file.current.size() / 2),
                                       file.current};
        return {kinds.begin(), kinds.end()};
    }

    // Each possible state of the folder's content, the entries under `prefix`.
    std::vector<DiskImage> folder_states(int folder, const std::string& prefix) {
        // A folder reached again reuses its states, which already carry its path prefix.
        if (auto it = memo_.find(folder); it != memo_.end())
            return it->second;
        const Inode& node = inodes_[folder];
        // Any subset of the pending entry changes, in their order.
        std::set<Entries> tables = {node.durable_entries};
        // Each pending change is applied to every table built so far and the results are added, so
        // n changes give up to 2^n tables. With changes c1 and c2, the tables are none, c1, c2,
        // and c1 then c2.
        for (const auto& change : node.pending) {
            std::vector<Entries> more;
            for (const Entries& table : tables) {
                Entries next = table;
                for (const auto& [name, inode] : change.sets) {
                    if (inode)
                        next[name] = *inode;
                    else
                        next.erase(name);
                }
                more.push_back(std::move(next));
            }
            tables.insert(more.begin(), more.end());
        }

        std::set<DiskImage> out;
        // A subfolder whose creation is left out of a table has no entry in it, so nothing under
        // it appears in that state.
        for (const Entries& table : tables) {
            // Files: every combination. Folders: paired off.
            std::vector<DiskImage> files = {DiskImage{}};
            std::vector<std::vector<DiskImage>> folders;
            for (const auto& [name, inode] : table) {
                const std::string path = prefix + name;
                if (inodes_[inode].folder) {
                    std::vector<DiskImage> inner = folder_states(inode, path + "/");
                    for (auto& image : inner)
                        image.nodes[path] = DiskImage::Node{.folder = true};
                    folders.push_back(std::move(inner));
                    continue;
                }
                // Builds a cartesian product: two changed files with 3 and 2 contents grow files
                // to 6 images.
                std::vector<DiskImage> grown;
                for (const std::string& content : contents(inodes_[inode])) {
                    for (const DiskImage& image : files) {
                        DiskImage next = image;
                        next.nodes[path] = DiskImage::Node{.folder = false, .content = content};
                        grown.push_back(std::move(next));
                    }
                }
                files = std::move(grown);
            }
            // Subfolder states are paired round by round, each list cycled: for sizes 3 and 2 the
            // rounds take (0,0), (1,1) and (2,0), each merged into every file combination. With no
            // subfolders, one round emits the file combinations alone.
            std::size_t rounds = 1;
            for (const auto& states : folders)
                rounds = std::max(rounds, states.size());
            for (std::size_t round = 0; round < rounds; ++round) {
                for (const DiskImage& image : files) {
                    DiskImage next = image;
                    for (const auto& states : folders) {
                        const DiskImage& inner = states[round % states.size()];
                        next.nodes.insert(inner.nodes.begin(), inner.nodes.end());
                    }
                    // The set drops images reached by more than one table or round.
                    out.insert(std::move(next));
                }
            }
        }
        std::vector<DiskImage> result(out.begin(), out.end());
        memo_[folder] = result;
        return result;
    }

    std::vector<Inode> inodes_;
    std::map<NativeFile, int> open_;
    std::map<int, std::vector<DiskImage>> memo_;
};

}  // namespace

DiskImage DiskImage::read(const fs::path& folder) {
    DiskImage image;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Paths are made relative and '/'-separated, so they match what components() splits.
        const std::string path = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_directory())
            image.nodes[path] = Node{.folder = true};
        else
            image.nodes[path] = Node{.folder = false, .content = read_whole(entry.path())};
    }
    return image;
}

void DiskImage::write_to(const fs::path& folder) const {
    // Map order puts each folder node before the paths under it, so a file's folder is created
    // before the file is written. A failed open or write throws.
    for (const auto& [path, node] : nodes) {
        const fs::path target = folder / fs::path(path);
        if (node.folder) {
            fs::create_directories(target);
            continue;
        }
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(node.content.data(), static_cast<std::streamsize>(node.content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + target.string());
    }
}

std::string DiskImage::describe() const {
    std::ostringstream out;
    for (const auto& [path, node] : nodes) {
        out << "  " << path;
        if (node.folder)
            out << "/\n";
        else
            out << " (" << node.content.size() << " bytes) " << shown(node.content) << "\n";
    }
    return out.str();
}

void PrintTo(const DiskImage& image, std::ostream* out) {
    *out << "\n" << image.describe();
}

std::string RecordedChange::describe() const {
    // Renames add their target, and writes their byte count.
    std::string out = std::string(kind_name(kind)) + " " + path;
    if (kind == FileChange::Kind::renamed)
        out += " -> " + to;
    if (kind == FileChange::Kind::written)
        out += " (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

PowerCutRecorder::PowerCutRecorder(fs::path folder)
    : folder_(std::move(folder)), start_(DiskImage::read(folder_)) {
    observe_file_changes(this);
}

PowerCutRecorder::~PowerCutRecorder() {
    // Unregisters, so the process observer is not left pointing at a destroyed recorder.
    stop();
}

void PowerCutRecorder::stop() {
    std::lock_guard lock(mutex_);
    // Clears the observer only while still recording, so a second stop leaves a later observer in
    // place.
    if (recording_)
        observe_file_changes(nullptr);
    recording_ = false;
}

void PowerCutRecorder::changed(const FileChange& change) {
    using Kind = FileChange::Kind;
    const auto relative = [&](const fs::path& path) -> std::optional<std::string> {
        // The folder itself, a path leading out with "..", or one that cannot be made relative
        // gives nullopt.
        const fs::path inside = path.lexically_normal().lexically_relative(folder_);
        if (inside.empty() || inside == "." || *inside.begin() == "..")
            return std::nullopt;
        return inside.generic_string();
    };
    // Changes arrive on whichever thread made them, so the record is guarded.
    std::lock_guard lock(mutex_);
    if (!recording_)
        return;
    RecordedChange recorded{.kind = change.kind, .file = change.file};
    switch (change.kind) {
        case Kind::written:
        case Kind::flushed:
        case Kind::closed: {
            // Only the handles of files in the folder, named by their path.
            auto it = std::find_if(changes_.rbegin(), changes_.rend(), [&](const auto& earlier) {
                return earlier.file == change.file &&
                       (earlier.kind == Kind::opened || earlier.kind == Kind::closed);
            });
            if (it == changes_.rend() || it->kind != Kind::opened)
                return;
            recorded.path = it->path;
            // Copied because FileChange::bytes is a view into the writer's buffer that ends with
            // the call.
            recorded.bytes = std::string(change.bytes);
            break;
        }
        default: {
            auto path = relative(change.path);
            std::optional<std::string> to;
            if (change.kind == Kind::renamed)
                to = relative(change.to);
            // A rename counts when either end is inside; the outside end is recorded as an empty
            // path.
            if (!path && !to)
                return;
            recorded.path = path.value_or("");
            recorded.to = to.value_or("");
            break;
        }
    }
    changes_.push_back(std::move(recorded));
}

std::vector<RecordedChange> PowerCutRecorder::changes() const {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, so a caller can replay while recording goes on.
    return changes_;
}

DiskImage image_after(const DiskImage& start, const std::vector<RecordedChange>& changes) {
    Model model(start);
    for (const RecordedChange& change : changes)
        model.apply(change);
    return model.current();
}

std::vector<DiskImage> power_cut_states(const DiskImage& start,
                                        const std::vector<RecordedChange>& changes,
                                        std::size_t count) {
    Model model(start);
    // A count past the end of the record stops at its length. With count 0 nothing is pending and
    // every file is unchanged, so the only state is the start image.
    for (std::size_t i = 0; i < count && i < changes.size(); ++i)
        model.apply(changes[i]);
    return model.states();
}

}  // namespace vakr::platform
