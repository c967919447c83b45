/*
 * Wraps single system calls so that callers get a value or a Failure with the system's reason
 * instead of errno. Failed queries become Failure::unreadable and failed changes Failure::write,
 * the latter through systemFailure. makeFolders builds on isFolder, which in turn rests on
 * fileStatus.
 */
#include "io/file_system.hpp"
#include "io/system_calls.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace tolvane {

namespace {

// Reads errno, so nothing that could change it may run between the failed call and this one.
Failure systemFailure() {
    return Failure::write(std::strerror(errno));
}

} // namespace

Result<FileStatus> fileStatus(const std::string& path) {
    struct stat status {};
    if (io_call::stat(path.c_str(), &status) != 0) return Failure::unreadable(std::strerror(errno));
    FileStatus result;
    result.kind = S_ISREG(status.st_mode)   ? FileStatus::Kind::Regular
                  : S_ISDIR(status.st_mode) ? FileStatus::Kind::Folder
                                            : FileStatus::Kind::Other;
    result.size = static_cast<std::uint64_t>(status.st_size);
    result.device = static_cast<std::uint64_t>(status.st_dev);
    result.inode = static_cast<std::uint64_t>(status.st_ino);
    return result;
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return io_call::lstat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
    const Result<FileStatus> status = fileStatus(path);
    return status && status->folder();
}

// Works from the top down by recursion: for a/b/c with nothing there, it makes a, then a/b, then
// a/b/c. Folders already made stay when a later one fails.
std::optional<Failure> makeFolders(const std::string& folder) {
    if (folder.empty() || isFolder(folder)) return std::nullopt;
    // The folder above first, then this one.
    std::string path = folder;
    // Without this, "a/b/" would split into "a/b" and an empty name. The size check keeps "/"
    // itself.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    // A slash at position 0 means the parent is the root, which needs no making.
    if (slash != std::string::npos && slash > 0)
        if (auto failure = makeFolders(path.substr(0, slash))) return failure;
    if (io_call::mkdir(path.c_str(), 0777) == 0) return std::nullopt;
    // Saved because isFolder below makes a system call that may overwrite errno.
    const int error = errno;
    if (error == EEXIST && isFolder(path)) return std::nullopt; // made by another meanwhile
    // A file where the folder should be.
    errno = error == EEXIST ? ENOTDIR : error;
    return systemFailure();
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return names;
    // readdir is safe here: this stream is read by this call alone
    // (readdir_r is deprecated by glibc for that reason).
    // cppcheck-suppress readdirCalled
    while (const dirent* entry = ::readdir(listing)) {
        // Copied, since the next readdir may reuse the entry. The names keep the order the system
        // gives, which is not sorted.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

// A length past the end makes the file longer, filled with zero bytes, as truncate(2) does.
std::optional<Failure> cutFile(const std::string& path, std::uint64_t length) {
    if (io_call::truncate(path.c_str(), static_cast<off_t>(length)) != 0) return systemFailure();
    return std::nullopt;
}

// A symbolic link is removed itself, not the file it names.
std::optional<Failure> removeFile(const std::string& path) {
    if (io_call::unlink(path.c_str()) != 0) return systemFailure();
    return std::nullopt;
}

} // namespace tolvane
