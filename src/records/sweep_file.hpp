#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/failure.hpp"
#include "records/stage_record.hpp"
#include "records/sweep_header.hpp"
#include "study/statistics.hpp"

namespace tolvane {

// Stage records are read back into StageRecord (stage_record.hpp); listings
// are kept only for the file's best seed of each stage (see SweepFile::best)
// and where the reader is asked to, so that a file of many seeds reads in
// little memory.

// The lowest score of one stage size and its seed (the lowest seed among
// equal scores), with the listing of its program.
struct StageBest {
    std::uint32_t seed = 0;
    float score = 0.0f;
    std::string listing;
    bool found = false;
};

// A seed whose every stage is in the file, stages in order.
struct SeedResult {
    std::uint32_t seed = 0;
    std::vector<StageRecord> stages;
};

// A results file of a sweep: its settings record and its whole seeds.
struct SweepFile {
    std::string path;
    SweepHeader header;            // the settings record beside it
    std::vector<SeedResult> seeds; // in file order
    std::vector<StageBest> best;   // per stage, in stage order
    // Bytes up to the end of the last whole seed. Less than the file's size
    // when the file ends in a cut line or in a seed whose stages are not all
    // there, as a sweep that was killed or ran out of space leaves it.
    std::uint64_t wholeLength = 0;
    std::uint64_t size = 0;
    int tailLine = 0; // first line of the cut tail, 0 when there is none
    // The last whole seed's last line ends the file without its line feed:
    // a record appended after it needs one first.
    bool lineFeedMissing = false;
};

// Whether the reader keeps the listing of a stage record in its StageRecord.
using KeepListing = std::function<bool(const StageRecord&)>;

// The settings record beside the results at `resultsPath`, read and checked
// (readSweepHeader). Fails with what is wrong, as readSweepFile says it after
// the results' path: status 1 for a record that is there but cannot be read,
// 2 for one that is missing or refused.
Result<SweepHeader> readSettingsBeside(const std::string& resultsPath);

// Reads a results file into `file`. Fails (exit status 2) with one line
// ("PATH: line N: ...") when the file cannot be read or is not a sweep's
// results: a settings record beside it that readSweepHeader refuses, a record
// that readStageRecord refuses, stages out of order, a seed that appears twice
// or that is not one of the seeds of the sweep's shard. A cut tail is not an
// error. The listing of every stage for which `keepListing` (when given) is
// true is kept in its StageRecord.
std::optional<Failure> readSweepFile(const std::string& path, SweepFile& file,
                                     const KeepListing& keepListing = {});

} // namespace tolvane
