#pragma once
// The file system as the other rooms need it: what is at a path, folders made
// and listed, files cut short and removed. Every call goes through
// io/system_calls, so that a test can fail any of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/failure.hpp"

namespace tolvane {

// What stat(2) tells of a path, its symbolic links followed.
struct FileStatus {
    enum class Kind { Regular, Folder, Other };
    Kind kind = Kind::Other;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool regular() const { return kind == Kind::Regular; }
    bool folder() const { return kind == Kind::Folder; }
    // Whether both are one file (through a hard link, say).
    bool sameFile(const FileStatus& other) const {
        return device == other.device && inode == other.inode;
    }
};

// Fails (exit status 1) with the system's reason alone, such as "No such file
// or directory".
Result<FileStatus> fileStatus(const std::string& path);
// Whether anything is at `path`, a dangling symbolic link too.
bool pathExists(const std::string& path);
// Whether `path` is a folder (or a link to one).
bool isFolder(const std::string& path);

// Makes the folder `folder` and those above it that are missing, as
// `mkdir -p` does. Fails (exit status 1) with the system's reason.
std::optional<Failure> makeFolders(const std::string& folder);
// The names in `folder`, without "." and ".."; none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);

// Cuts the file at `path` to its first `length` bytes. Fails (exit status 1)
// with the system's reason.
std::optional<Failure> cutFile(const std::string& path, std::uint64_t length);
// Removes the file at `path`. Fails (exit status 1) with the system's reason.
std::optional<Failure> removeFile(const std::string& path);

} // namespace tolvane
