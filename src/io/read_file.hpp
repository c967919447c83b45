#pragma once

#include <string>

namespace tolvane {

// Reads the whole file at `path` into `bytes`. The open never waits: a FIFO
// that no process writes reads as empty instead of blocking the reader. False
// with the reason in `error` when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error);

} // namespace tolvane
