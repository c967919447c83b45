#pragma once

#include <string>

namespace tolvane {

// Reads the whole file at `path` into `bytes`. The open never waits: a FIFO
// that no process writes reads as empty instead of blocking the reader. False
// with the reason in `error` when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& error);

} // namespace tolvane

namespace tolvane {

// Replaces the file at `path` with `text` so that a reader finds the old file
// or the whole new one, never a part: the text goes to a temporary file beside
// it, is synced, and is renamed over it. A path that exists and is no regular
// file (a FIFO, /dev/stdout) is written in place. False with the reason in
// `error`; the old file is then untouched and no temporary file is left.
bool replaceFile(const std::string& path, const std::string& text, std::string& error);

} // namespace tolvane
