#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/failure.hpp"
#include "records/stage_record.hpp"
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

// A results file of a sweep: its first record and its whole seeds.
struct SweepFile {
    std::string path;
    std::string header;            // the sweep record, as its line holds it (see sweepHeader)
    std::vector<SeedResult> seeds; // in file order
    std::vector<StageBest> best;   // per stage, in stage order
    // Bytes up to the end of the last whole seed. Less than the file's size
    // when the file ends in a cut line or in a seed whose stages are not all
    // there, as a sweep that was killed or ran out of space leaves it.
    std::uint64_t wholeLength = 0;
    std::uint64_t size = 0;
    int tailLine = 0; // first line of the cut tail, 0 when there is none
};

// Reads a results file into `file`. Fails (exit status 2) with one line
// ("PATH: line N: ...") when the file cannot be read or is not a sweep's results: a first
// line that is no sweep record, a record that does not parse or lacks a field,
// stages out of order, a seed that appears twice, improvements that do not
// rise in attempt and fall in score to the record's best. A cut tail is not an
// error. The listing of every stage whose best scores at most
// `keepListingsAtMost` is kept in its StageRecord.
std::optional<Failure> readSweepFile(const std::string& path, SweepFile& file,
                                     double keepListingsAtMost = -1.0);

// The sweep record of a file that readSweepFile accepted.
nlohmann::ordered_json sweepHeader(const SweepFile& file);

// Checks that two sweeps ran the same experiment: same program version and
// settings, but for the setting named `except` when it is not null. Fails
// (exit status 2) with what differs, the value of `a` first.
std::optional<Failure> checkSameExperiment(const nlohmann::ordered_json& a,
                                           const nlohmann::ordered_json& b,
                                           const char* except = nullptr);

} // namespace tolvane
