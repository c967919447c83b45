#pragma once
// A sweep as a typed request: SweepSettings (the experiment, the seeds and
// shard, the results, reports and log, threads, resume, stop) readied and run.

#include <cstdio>

#include "sweep/sweep.hpp"

namespace tolvane {

// Readies the files the sweep writes (a log of its own that holds no other
// records, the folders of the results, the log and the reports made when
// missing) and runs it, with progress on `progress` unless null. A file that
// cannot be readied fails as runSweep's files do: status 2 for bad input, 1
// for a folder that cannot be made.
SweepResult runSweepRequest(const SweepSettings& settings, std::FILE* progress);

} // namespace tolvane
