#pragma once

namespace tolvane {

// This build's version: the release (the first entry of CHANGELOG) and, for a
// build from a git clone, the commit, "1.1.0+0123456789ab" (".dirty" added
// when the clone had changes). Written into every record and shown by --version.
const char* version();

} // namespace tolvane
