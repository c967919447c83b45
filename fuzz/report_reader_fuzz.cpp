// Any bytes as a report: the reader (and the listing reader it calls) never
// crashes, refuses with one line at a line of the file, and what it reads
// holds together: runs numbered in order, lines rising, every entry's
// instructions read back from its listing or a reason why not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "results/report_reader.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const tolvane::Result<tolvane::Report> reading = tolvane::readReport(bytes);
    if (!reading) {
        require(reading.failure().message.find('\n') == std::string::npos);
        const auto lines = std::count(bytes.begin(), bytes.end(), '\n') +
                           (bytes.empty() || bytes.back() == '\n' ? 0 : 1);
        require(reading.failure().line >= 1 && reading.failure().line <= lines + 1);
        return 0;
    }
    int line = 0;
    for (std::size_t r = 0; r < reading->runs.size(); ++r) {
        const tolvane::ReportRun& run = reading->runs[r];
        require(run.number == static_cast<int>(r) + 1);
        require(run.line > line);
        line = run.line;
        require(run.complete || !run.incompleteReason.empty());
        for (const tolvane::ReportStage& stage : run.stages) {
            for (const tolvane::ReportEntry& entry : stage.entries) {
                require(entry.line > line && entry.listingLine > entry.line);
                line = entry.line;
                require(!entry.listing.empty() && entry.listing.back() == '\n');
                require(!entry.listingProblem || entry.listingProblem->line > entry.line);
            }
        }
    }
    return 0;
}
