#pragma once

#include <cstdint>
#include <string>

#include "records/sweep_header.hpp"

namespace tolvane {

// The records of a sweep's log (--log), each a line ended by a newline:
// its start (the settings record's fields, the jobs, the results file and the
// reports folder), each seed once its records are written (with the report it
// kept, if any), and its end.
std::string sweepStartLine(const SweepHeader& header, int jobs, const std::string& output,
                           const std::string& reportsFolder);
std::string seedEndLine(std::uint32_t seed, const std::string& report, double seconds);
// `status` is "complete", "failed" or "stopped"; `reason` and `signal` (0:
// none) say why when it is not complete.
std::string sweepEndLine(const char* status, const std::string& reason, int signal,
                         std::uint64_t ran, std::uint64_t skipped);

} // namespace tolvane
