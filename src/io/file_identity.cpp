/*
 * Compares paths by the file they lead to, whether or not that file exists yet. Resolved paths are
 * compared first, which also works for missing files; device and inode then catch hard links.
 */
#include "io/file_identity.hpp"
#include "io/system_calls.hpp"

#include <sys/stat.h>

namespace tolvane {

namespace {

bool isLink(const std::filesystem::path& path) {
    struct stat status {};
    return io_call::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

std::filesystem::path resolvedPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path at = std::filesystem::absolute(path, error);
    // Dangling links too: weakly_canonical stops at the first part that is missing.
    for (int links = 0; links < 40 && isLink(at); ++links) {
        const std::filesystem::path target = std::filesystem::read_symlink(at, error);
        if (error) break;
        // A relative target counts from the link's own folder: /a/link to b/c becomes /a/b/c.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    // Links among the parent folders are followed here; the loop above handles only the last part.
    const std::filesystem::path plain = std::filesystem::weakly_canonical(at, error);
    return error ? at.lexically_normal() : plain;
}

bool namesSameFile(const std::string& a, const std::string& b) {
    if (resolvedPath(a) == resolvedPath(b)) return true;
    struct stat first {};
    struct stat second {};
    return io_call::stat(a.c_str(), &first) == 0 && io_call::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The result points into `inputs` and is valid only as long as that vector is unchanged.
const std::string* inputNamedBy(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (!input.empty() && namesSameFile(output, input)) return &input;
    return nullptr;
}

} // namespace tolvane
