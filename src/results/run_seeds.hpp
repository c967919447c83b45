#pragma once
// The seeds of reports' runs, as the run log or a sweep's log beside them
// names them: a report records no seed.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/failure.hpp"

namespace tolvane {

// Whether the report that a log in `logFolder` names as `named` (as its run
// was given the path: from the run's folder, or beside the log) is the file
// at `path`.
bool logNamesFile(const std::string& named, const std::string& logFolder, const std::string& path);

// Reads the records of a log (a run's --log, or a sweep's): every whole line
// is a JSON object with a string field "record"; a last line cut short by a
// kill ends the log. `each` gets each record's line number, the record and
// its kind, in order; its failure ends the reading. Fails with "line N: ..."
// for a line that is no log record, and when the file cannot be read.
using LogRecordReader = std::function<std::optional<Failure>(
    int line, const nlohmann::ordered_json& record, const std::string& kind)>;
std::optional<Failure> readLogRecords(const std::string& logPath, const LogRecordReader& each);

// A 32-bit seed as a log writes it, or nothing.
std::optional<std::uint32_t> logSeed(const nlohmann::ordered_json& value);

// What logs say of the runs they saw, in log order.
class RunSeeds {
  public:
    // Reads a log: a run log's run_start (its report) and stage_start records
    // (stage and seed), or a sweep log's seed_end records (the seed and the
    // report it kept). Lines of other kinds are passed over. Fails with what is
    // wrong ("line N: ...") when the file cannot be read or is no log.
    std::optional<Failure> read(const std::string& logPath);

    // The seed of each stage size of run `run` (from 1) of the report at
    // `reportPath`: the logs' runs that wrote to that same file, taken in
    // order, are its runs in order. Empty when no log names it.
    std::map<int, std::uint32_t> seedsOf(const std::string& reportPath, int run) const;

  private:
    struct LoggedRun {
        std::string report; // as the log names it
        std::string logFolder;
        std::optional<std::uint32_t> everyStage; // a sweep's seed: all stages
        std::map<int, std::uint32_t> stages;
    };
    std::vector<LoggedRun> runs_;
};

} // namespace tolvane
