#pragma once
// Picking one program for the verbs that work with single programs: from a
// report's entry, a sweep's stage record or a listing file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/failure.hpp"
#include "model/instruction.hpp"

namespace tolvane {

// What the command line asks for. Of a report: the entry holding `line`, or
// the best of `stage` in `run` (the last run by default), or the run's best.
// Of a sweep's results: the record of `seed` and `stage`; without a stage the
// seed's best stage, without a seed the best seed. A listing file holds one
// program and takes none of these.
struct ProgramChoice {
    std::string path;
    std::optional<int> line;
    std::optional<int> run;
    std::optional<int> stage;
    std::optional<std::uint32_t> seed;
};

struct PickedProgram {
    std::vector<Instruction> instructions; // 1 to count
    std::string listing;                   // as the source holds it (Latin-1 like the report)
    int stepLimit = 0;
    // The series of the run that found it; a listing file records none, and
    // gets the fixed experiment's.
    std::string inputSeries;
    std::string outputSeries;
    bool seriesRecorded = false;
    // Where it came from, such as "report r.txt, run 1, stage 10, attempt
    // 4698 (line 34), score 12.000000".
    std::string origin;
};

// Picks the program `choice` names. A file that cannot be read or is neither
// a report, a sweep's results nor a listing, or a choice that names nothing
// there, fails (exit status 2) with one line that says what the file holds.
Result<PickedProgram> pickProgram(const ProgramChoice& choice);

// Reads a listing text (the report's form of one program). One that is none
// fails (exit status 2) with "line N of the listing: ...", N in Failure::line.
Result<std::vector<Instruction>> readListingText(const std::string& text);

} // namespace tolvane
