#pragma once
// Whether two paths name one file, before either is written: so that a run
// never writes one file as two of its outputs.

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

// The path as it names a file: made absolute, its symbolic links followed
// (also a dangling last one, which names the file it would create), and
// without "." and "..".
std::filesystem::path resolvedPath(const std::string& path);

// Whether `a` and `b` name the same file: the same resolved path, or one file
// through a hard link.
bool namesSameFile(const std::string& a, const std::string& b);

// The first of `inputs` that names the same file as `output` (namesSameFile),
// or nullptr: an output never replaces nor appends to a file its command reads.
const std::string* inputNamedBy(const std::string& output, const std::vector<std::string>& inputs);

} // namespace tolvane
