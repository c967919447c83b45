/*
 * Builds the plan for running one seed of a sweep again, from either of two sources: the results
 * file, which shows whether the seed was finished, or the settings record beside it, which is
 * quicker to read but cannot show that. Each source is read once and kept in its own index, and
 * both kinds of plan are built by the same function. A plan made early from the settings record
 * can then be checked against the one from the results.
 */
#include "sweep/sweep_replay.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "experiment/version.hpp"
#include "records/sweep_file.hpp"

namespace tolvane {

namespace {

// The seed of a report's file name "seed-S.txt".
std::optional<std::uint32_t> seedOfName(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::uint32_t seed = 0;
    // "seed-" and ".txt" take 9 characters, so a longer name leaves at least one for the digits.
    if (name.size() <= 9 || name.rfind("seed-", 0) != 0) return std::nullopt;
    const char* end = name.data() + name.size() - 4;
    // Building the name again from the number refuses what parsing alone lets through:
    // "seed-007.txt", another ending of four characters, or a number too large for 32 bits, which
    // leaves `seed` at 0.
    if (std::from_chars(name.data() + 5, end, seed).ptr != end ||
        name != "seed-" + std::to_string(seed) + ".txt")
        return std::nullopt;
    return seed;
}

} // namespace

Result<ReplayPlan> replayFromSweep(const std::string& resultsPath, const std::string& reportPath,
                                   std::optional<std::uint32_t> seed) {
    return SweepReplays(resultsPath).plan(reportPath, seed);
}

void SweepReplays::settle(Index& index, const SweepHeader& header) const {
    index.header = sweepHeaderLine(header);
    index.settings = header.settings;
    if (header.version != tolvane::version())
        index.versionNote = versionNote(path_, header.version);
}

// A failed read is kept like a good one, so later calls return the same failure without opening
// the file again.
const Result<SweepReplays::Index>& SweepReplays::index() {
    if (index_) return *index_;
    SweepFile file;
    if (auto failure = readSweepFile(path_, file)) return index_.emplace(*failure);
    Index index;
    index.seeds.reserve(file.seeds.size());
    for (const SeedResult& result : file.seeds)
        index.seeds.push_back(result.seed);
    // Seeds stand in the file in the order they finished, while plan() looks them up by binary
    // search.
    std::sort(index.seeds.begin(), index.seeds.end());
    settle(index, file.header);
    return index_.emplace(std::move(index));
}

ReplayPlan SweepReplays::planOf(const Index& index, std::uint32_t seed) const {
    ReplayPlan plan;
    plan.source = path_;
    if (index.versionNote) plan.notes.push_back(*index.versionNote);
    ReplayRun& run = plan.runs.emplace_back();
    run.settings = index.settings;
    run.options.reportPath.clear();
    run.options.seed = seed;
    run.complete = true;
    run.origin = "seed " + std::to_string(seed) + " of " + path_;
    return plan;
}

Result<ReplayPlan> SweepReplays::plan(const std::string& reportPath,
                                      std::optional<std::uint32_t> seed) {
    // A seed given by the caller wins over the one in the file name. Having neither fails before
    // the results are read.
    if (!seed) seed = seedOfName(reportPath);
    if (!seed)
        return Failure::usage("'" + reportPath +
                              "' is not named as a sweep names a seed's report (seed-S.txt): "
                              "give its seed with --seed");
    const Result<Index>& read = index();
    if (!read) return read.failure();
    if (!std::binary_search(read->seeds.begin(), read->seeds.end(), *seed))
        return Failure::usage(path_ + ": no whole record of seed " + std::to_string(*seed) +
                              ": the sweep did not finish it");
    if (read->unsettled) return *read->unsettled;
    return planOf(*read, *seed);
}

// Uses only `likely_` and `path_`, never `index_`, which plan() may be filling on another thread.
// It does not check that the sweep finished the seed; only plan() finds that out.
std::optional<ReplayPlan> SweepReplays::likelyPlan(const std::string& reportPath,
                                                   std::optional<std::uint32_t> seed) {
    if (!seed) seed = seedOfName(reportPath);
    if (!seed) return std::nullopt;
    if (!likely_) {
        Result<SweepHeader> header = readSettingsBeside(path_);
        Index index;
        if (!header)
            index.unsettled = header.failure();
        else
            settle(index, *header);
        likely_ = std::move(index);
    }
    if (likely_->unsettled) return std::nullopt;
    return planOf(*likely_, *seed);
}

// False until both indexes are filled and the results were read without failure. It reads what
// plan() and likelyPlan() write, so call it after both have returned. Both plans come from the
// same path, so the header line and the seed are what is left to compare.
bool SweepReplays::stands(const ReplayPlan& likely, const ReplayPlan& made) const {
    return likely_ && index_ && *index_ && likely_->header == (*index_)->header &&
           likely.runs.size() == 1 && made.runs.size() == 1 &&
           likely.runs[0].options.seed == made.runs[0].options.seed;
}

} // namespace tolvane
