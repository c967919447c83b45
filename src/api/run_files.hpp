#pragma once
// The files a run or a sweep appends to, readied before it starts: refused
// when they hold records of another kind, and their folders made.

#include <optional>
#include <string>

#include "model/failure.hpp"

namespace tolvane {

// What a file appended to is kept: a report, a run log or a sweep's log.
enum class AppendedFile { Report, RunLog, SweepLog };

// Refuses (exit status 2), for `option`, to append `kind` to an existing file
// that holds records of another kind: a sweep's results (a settings record
// beside them) or its settings record, a sweep's or a run's log, an export's
// records. Their readers would refuse the file after it. A file that is none
// of these (new, empty, a report, a cut first line) is left to the writer.
// "-" (standard output) is never refused.
std::optional<Failure> appendTargetProblem(const std::string& option, const std::string& path,
                                           AppendedFile kind);

// Makes the folders on the way to the file `path` that are missing ("-",
// standard output, has none). Fails (exit status 1) with the folder that
// could not be made and why.
std::optional<Failure> makeFoldersFor(const std::string& path);

} // namespace tolvane
