/*
 * Turns a path and a few options into one picked program: its instructions, listing text, step
 * limit, series and a line on its origin. pickProgram looks at the first bytes of the file and
 * hands over to a branch for a bare listing, a sweep's results or a report. Reports and sweeps can
 * be large, so a report is walked one run at a time, keeping a single run, and a sweep is read
 * twice, the second time for one listing. A choice that matches nothing becomes a usage failure
 * that tells the user what the file does hold.
 */
#include "found/program_pick.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "io/file_system.hpp"
#include "io/read_file.hpp"
#include "model/experiment.hpp"
#include "records/sweep_file.hpp"
#include "results/listing_reader.hpp"
#include "results/report_reader.hpp"

namespace tolvane {

namespace {

// A file counts as a listing only if it starts with exactly these bytes; a leading space or blank
// line sends it down the report path instead.
constexpr std::string_view LISTING_HEAD = "float fSerVivo(float X)";

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and "".
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "5, 10 and 15"
template <class Values> std::string listed(const Values& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The last value is joined by " and ", the ones before it by a comma; a single value
        // stands alone and no values give an empty string.
        if (i > 0) text += i + 1 == values.size() ? " and " : ", ";
        text += std::to_string(values[i]);
    }
    return text;
}

// Sorted seeds as ranges, "0-99, 200"; cut after a few ranges.
std::string seedRanges(std::vector<std::uint32_t> seeds) {
    std::sort(seeds.begin(), seeds.end());
    std::string text;
    int ranges = 0;
    for (std::size_t i = 0; i < seeds.size();) {
        std::size_t j = i;
        // Extends the range while the next seed is exactly one higher. A seed that occurs twice
        // ends the range, so 3, 3, 4 reads "3, 3-4".
        while (j + 1 < seeds.size() && seeds[j + 1] == seeds[j] + 1)
            ++j;
        // Eight ranges are written out; a ninth only adds the dots, which keeps the message short
        // for scattered seeds.
        if (++ranges > 8) return text + ", ...";
        if (!text.empty()) text += ", ";
        text += std::to_string(seeds[i]);
        if (j > i) {
            text += '-';
            text += std::to_string(seeds[j]);
        }
        i = j + 1;
    }
    return text;
}

std::string countOf(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `bytes` must be the whole file, since it is both parsed and kept as the program's listing.
Result<PickedProgram> fromListing(const ProgramChoice& choice, const std::string& bytes) {
    // A listing holds one program, so each of these options is refused. If several were given, the
    // message names the first in this order.
    const char* option = choice.line    ? "--line"
                         : choice.run   ? "--run"
                         : choice.stage ? "--stage"
                         : choice.seed  ? "--seed"
                                        : nullptr;
    if (option != nullptr)
        return Failure::usage(choice.path + " is a listing of one program; " + option +
                              " does not apply");
    Result<std::vector<Instruction>> instructions = readListingText(bytes);
    if (!instructions) return Failure::usage(choice.path + ": " + instructions.failure().message);
    PickedProgram picked;
    picked.instructions = std::move(*instructions);
    picked.listing = bytes;
    // A bare listing carries no settings, so the defaults stand in for them, and seriesRecorded =
    // false tells the caller that the series were assumed rather than read from the file.
    picked.stepLimit = STEP_LIMIT;
    picked.inputSeries = INPUT_SERIES_TEXT;
    picked.outputSeries = OUTPUT_SERIES_TEXT;
    picked.seriesRecorded = false;
    picked.origin = "listing " + choice.path;
    return picked;
}

// The last line of an entry: its listing and the two empty lines after it.
int lastLineOf(const ReportEntry& entry) {
    const auto lines = std::count(entry.listing.begin(), entry.listing.end(), '\n');
    return entry.listingLine + static_cast<int>(lines) - 1 + 2;
}

// What a pick needs of a report, which is read one run at a time: how many
// runs it holds and a copy of the run the pick looks in; for --line, where
// the entry holding the line is in that run, or the spans of the entries
// nearest the line.
struct ReportPick {
    // Counts the runs read, whether or not they match, so that a message can say how many the
    // report holds.
    int runs = 0;
    std::optional<ReportRun> run;
    // Indices rather than pointers, so that they stay valid when the run is moved into `run`.
    std::size_t stage = 0, entry = 0; // of the entry holding --line, in run
    // First and last line of the nearest entries on either side, gathered across runs and used
    // only in the message for a line in no entry.
    std::optional<std::pair<int, int>> before, after;
};

std::pair<int, int> spanOf(const ReportEntry& entry) {
    return {entry.line, lastLineOf(entry)};
}

// Reads the report of `reader` for `choice`; the failure where it stops
// being a report.
std::optional<Failure> readPick(const ProgramChoice& choice, ReportReader& reader,
                                ReportPick& pick) {
    // Reads to the end even after the pick is found: the runs have to be counted, and a fault
    // further on still fails the whole pick.
    for (;;) {
        Result<std::optional<ReportRun>> next = reader.next();
        if (!next) return next.failure();
        if (!*next) return std::nullopt;
        ReportRun& run = **next;
        ++pick.runs;
        // Without --run each run replaces the one before, so the last one remains. Moving is fine
        // because `run` is not used again in this pass.
        if (!choice.line) {
            // Run K, or the last.
            if (!choice.run || run.number == *choice.run) pick.run = std::move(run);
            continue;
        }
        if (pick.run) continue; // found in a run before
        const int line = *choice.line;
        bool found = false;
        for (std::size_t s = 0; s < run.stages.size() && !found; ++s)
            for (std::size_t e = 0; e < run.stages[s].entries.size() && !found; ++e) {
                const ReportEntry& entry = run.stages[s].entries[e];
                // Both ends are inclusive, so a line in the entry's heading or in the empty lines
                // after its listing picks that entry too.
                found = line >= entry.line && line <= lastLineOf(entry);
                if (found) {
                    pick.stage = s;
                    pick.entry = e;
                } else {
                    // Entries come in file order, so the last one starting above the line is the
                    // nearest before it, while the first one starting below it is the nearest
                    // after and is not replaced.
                    if (entry.line < line) pick.before = spanOf(entry);
                    if (entry.line > line && !pick.after) pick.after = spanOf(entry);
                }
            }
        // Moved only once the loops are done, as they refer to entries inside `run`.
        if (found) pick.run = std::move(run);
    }
}

// Expects `pick` to have been filled by readPick for the same choice. `run` and `entry` point into
// it, and what the result needs is copied out at the end.
Result<PickedProgram> fromReport(const ProgramChoice& choice, const ReportPick& pick) {
    const std::string& path = choice.path;
    if (choice.seed)
        return Failure::usage("--seed picks from a sweep's results; " + path + " is a report");
    if (pick.runs == 0) return Failure::usage(path + " holds no run");
    const ReportRun* run = nullptr;
    const ReportEntry* entry = nullptr;
    if (choice.line) {
        if (choice.run || choice.stage)
            return Failure::usage(
                "--line picks an entry by itself; give either --line or --run/--stage");
        if (!pick.run) {
            std::string nearest;
            auto span = [](const std::pair<int, int>& e) {
                return "lines " + std::to_string(e.first) + "-" + std::to_string(e.second);
            };
            // Either side may be missing: a line above the first entry has only `after`, one below
            // the last has only `before`, and with neither the report holds no entries.
            if (pick.before) nearest = span(*pick.before);
            if (pick.after) nearest += (nearest.empty() ? "" : " and ") + span(*pick.after);
            return Failure::usage("line " + std::to_string(*choice.line) + " of " + path +
                                  " is in no entry" +
                                  (nearest.empty() ? "; it holds no entries"
                                                   : " (the nearest entries: " + nearest + ")"));
        }
        run = &*pick.run;
        entry = &run->stages[pick.stage].entries[pick.entry];
    } else {
        // The upper bound is the count of runs read, which is why readPick does not stop at the
        // run it wants.
        if (choice.run && (*choice.run < 1 || *choice.run > pick.runs))
            return Failure::usage("no run " + std::to_string(*choice.run) + " in " + path +
                                  ": it holds " +
                                  countOf(static_cast<std::size_t>(pick.runs), "run", "runs"));
        run = &*pick.run;
        const std::string runName = "run " + std::to_string(run->number) + " of " + path;
        if (choice.stage) {
            const ReportStage* found = nullptr;
            std::vector<int> sizes;
            // Sizes are gathered along the way for the message. Should two stages have the same
            // size, the later one is taken.
            for (const ReportStage& stage : run->stages) {
                sizes.push_back(stage.size);
                if (stage.size == *choice.stage) found = &stage;
            }
            if (found == nullptr)
                return Failure::usage(
                    runName + " has no stage " + std::to_string(*choice.stage) +
                    (sizes.empty() ? "; it has no stages" : ": its stages are " + listed(sizes)));
            if (found->entries.empty())
                return Failure::usage("stage " + std::to_string(*choice.stage) + " of " + runName +
                                      " has no entries");
            entry = &found->entries.back(); // scores fall within a stage
        } else {
            // Without --stage, compares the last entry of each stage, its best. Lower scores win,
            // and the strict comparison leaves a tie with the earlier stage; stages without
            // entries are passed over.
            for (const ReportStage& stage : run->stages)
                if (!stage.entries.empty() &&
                    (entry == nullptr || stage.entries.back().score < entry->score))
                    entry = &stage.entries.back();
            if (entry == nullptr) return Failure::usage(runName + " has no entries");
        }
    }
    // Checked only for the picked entry, so a damaged listing elsewhere in the run does not get in
    // the way.
    if (const auto& problem = entry->listingProblem)
        return Failure::usage(path + ":" + std::to_string(problem->line) +
                              ": the listing does not read back: " + problem->message);
    PickedProgram picked;
    picked.instructions = entry->instructions;
    picked.listing = entry->listing;
    picked.stepLimit = run->settings.stepLimit;
    picked.inputSeries = run->settings.inputSeries;
    picked.outputSeries = run->settings.outputSeries;
    picked.seriesRecorded = true;
    picked.origin = "report " + path + ", run " + std::to_string(run->number) + ", stage " +
                    std::to_string(entry->stageSize) + ", attempt " +
                    std::to_string(entry->attempt) + " (line " + std::to_string(entry->line) +
                    "), score " + entry->scoreText;
    return picked;
}

// Picks the record with the lowest score among those that --seed and --stage let through; either
// option may be left out.
Result<PickedProgram> fromSweep(const ProgramChoice& choice) {
    const std::string& path = choice.path;
    if (choice.line || choice.run)
        return Failure::usage(std::string(choice.line ? "--line" : "--run") +
                              " picks from a report; " + path +
                              " is a sweep's results (pick with --seed and --stage)");
    SweepFile file;
    if (auto problem = readSweepFile(path, file)) return *problem;
    if (file.seeds.empty()) return Failure::usage(path + " holds no whole seed");
    std::vector<std::uint32_t> seeds;
    for (const SeedResult& seed : file.seeds)
        seeds.push_back(seed.seed);

    const SeedResult* seed = nullptr;
    const StageRecord* stage = nullptr;
    // Orders records by score, then by seed: at equal scores seed 4 beats seed 9 wherever they
    // stand in the file. Within one seed a tie keeps the stage met first.
    auto better = [](const StageRecord& a, std::uint32_t seedA, const StageRecord* b,
                     std::uint32_t seedB) {
        return b == nullptr || a.outcome.bestScore < b->outcome.bestScore ||
               (a.outcome.bestScore == b->outcome.bestScore && seedA < seedB);
    };
    for (const SeedResult& s : file.seeds) {
        if (choice.seed && s.seed != *choice.seed) continue;
        bool hasStage = false;
        for (const StageRecord& r : s.stages) {
            if (choice.stage && r.outcome.stageSize != *choice.stage) continue;
            hasStage = true;
            // The 0 is only a filler: while `seed` is null so is `stage`, and `better` then
            // returns true before looking at it.
            if (better(r, s.seed, stage, seed != nullptr ? seed->seed : 0)) {
                stage = &r;
                seed = &s;
            }
        }
        if (choice.seed && !hasStage) {
            std::vector<int> sizes;
            for (const StageRecord& r : s.stages)
                sizes.push_back(r.outcome.stageSize);
            return Failure::usage("seed " + std::to_string(s.seed) + " of " + path +
                                  " has no stage " + std::to_string(*choice.stage) +
                                  ": its stages are " + listed(sizes));
        }
    }
    // A seed that was found but lacks the stage has already returned above, so with --seed given
    // this means that no such seed is in the file.
    if (stage == nullptr) {
        if (choice.seed)
            return Failure::usage("no seed " + std::to_string(*choice.seed) + " in " + path +
                                  ": it holds " + countOf(seeds.size(), "seed", "seeds") + " (" +
                                  seedRanges(seeds) + ")");
        // The stages of the first seed stand for the whole sweep in this message.
        std::vector<int> sizes;
        for (const StageRecord& r : file.seeds.front().stages)
            sizes.push_back(r.outcome.stageSize);
        return Failure::usage("no stage " + std::to_string(choice.stage.value_or(0)) + " in " +
                              path + ": its stages are " + listed(sizes));
    }

    // The listing of that record: read again, keeping only its listing.
    const std::uint32_t pickedSeed = seed->seed;
    const int pickedStage = stage->outcome.stageSize;
    SweepFile again;
    // The filter names one seed and stage, so the second pass does not hold the listings of the
    // whole sweep in memory.
    if (auto problem = readSweepFile(path, again, [&](const StageRecord& record) {
            return record.outcome.seed == pickedSeed && record.outcome.stageSize == pickedStage;
        }))
        return *problem;
    std::string listing;
    bool found = false;
    // The second read may still return other records, so the wanted one is looked up by seed and
    // stage again.
    for (const SeedResult& s : again.seeds)
        for (const StageRecord& r : s.stages)
            if (s.seed == pickedSeed && r.outcome.stageSize == pickedStage) {
                listing = r.listing;
                found = true;
            }
    // Empty when the record did not turn up on the second read; otherwise it holds the parsed
    // program or the reason it did not parse. The message below adds a reason only in the latter
    // case.
    std::optional<Result<std::vector<Instruction>>> instructions;
    if (found) instructions.emplace(readListingText(listing));
    if (!instructions || !*instructions)
        return Failure::usage(path + ": the listing of seed " + std::to_string(seed->seed) +
                              " stage " + std::to_string(stage->outcome.stageSize) +
                              " does not read back" +
                              (instructions ? ": " + instructions->failure().message : ""));
    PickedProgram picked;
    picked.instructions = std::move(**instructions);
    const ExperimentSettings& settings = file.header.settings;
    picked.listing = listing;
    picked.stepLimit = settings.stepLimit;
    picked.inputSeries = settings.inputSeries;
    picked.outputSeries = settings.outputSeries;
    picked.seriesRecorded = true;
    // snprintf cuts a longer number to 31 characters instead of writing past the buffer.
    char score[32];
    (void)std::snprintf(score, sizeof score, "%f", static_cast<double>(stage->outcome.bestScore));
    picked.origin = "sweep results " + path + ", seed " + std::to_string(seed->seed) + ", stage " +
                    std::to_string(stage->outcome.stageSize) + ", attempt " +
                    std::to_string(stage->outcome.bestAttempt) + ", score " + score;
    return picked;
}

} // namespace

Result<std::vector<Instruction>> readListingText(const std::string& text) {
    std::vector<std::string_view> lines = splitLines(text);
    // Empty lines at the end are dropped before parsing, so a listing may be followed by blank
    // lines; those inside it are passed on.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    Result<std::vector<Instruction>> read = readListing(lines);
    // The line number is counted within `text`, from the listing's own start, and is given both in
    // the message and in the failure's line field.
    if (!read)
        return Failure{"line " + std::to_string(read.failure().line) +
                           " of the listing: " + read.failure().message,
                       USAGE_FAILURE, read.failure().line};
    return read;
}

// Checks run from cheap to costly: status, opening, the first bytes, and only then a full read by
// the branch that fits.
Result<PickedProgram> pickProgram(const ProgramChoice& choice) {
    const Result<FileStatus> status = fileStatus(choice.path);
    if (!status)
        return Failure::unreadable("cannot read '" + choice.path +
                                   "': " + status.failure().message);
    if (status->folder())
        return Failure::usage("'" + choice.path +
                              "' is a folder, not a report, sweep results or listing");
    // Opened without waiting: a FIFO that no process writes reads as empty.
    Result<InputFile> file = InputFile::open(choice.path);
    if (!file)
        return Failure{"cannot read '" + choice.path + "': " + file.failure().message,
                       file.failure().status};
    // The first bytes tell what the file is.
    std::string bytes;
    // Reads no more than the listing's head, which is enough to tell the three kinds apart. A
    // shorter file simply does not equal the head.
    if (auto failure = file->readInto(bytes, LISTING_HEAD.size()))
        return Failure::unreadable("cannot read '" + choice.path + "': " + failure->message);
    // fromSweep gets the path rather than the open file, because it reads the results twice from
    // the start.
    if (!bytes.empty() && bytes.front() == '{') return fromSweep(choice);
    const bool listing = bytes == LISTING_HEAD;
    // A report in a regular file is read again from its start, one run at a
    // time; a listing, or what a FIFO or device gives once, is read whole.
    std::unique_ptr<ReportReader> reader;
    if (!listing && status->regular()) {
        Result<std::unique_ptr<ReportReader>> opened = ReportReader::open(choice.path);
        if (!opened)
            return Failure{"cannot read '" + choice.path + "': " + opened.failure().message,
                           opened.failure().status};
        reader = std::move(*opened);
    } else {
        // Relies on readInto adding to `bytes`: the head read above must stay in front, as a FIFO
        // cannot give it a second time.
        if (auto failure = file->readInto(bytes))
            return Failure::unreadable("cannot read '" + choice.path + "': " + failure->message);
        if (listing) return fromListing(choice, bytes);
        // `bytes` is declared before `reader` and so outlives it.
        reader = std::make_unique<ReportReader>(bytes);
    }
    ReportPick pick;
    // Having ruled out the other two kinds by the first bytes, a file that fails here is none of
    // the three. A failure without a line number leaves the line out of the message.
    if (auto failure = readPick(choice, *reader, pick))
        return Failure::usage(
            choice.path + " is neither a report, a sweep's results nor a listing" +
            (failure->line > 0
                 ? " (line " + std::to_string(failure->line) + ": " + failure->message + ")"
                 : " (" + failure->message + ")"));
    return fromReport(choice, pick);
}

} // namespace tolvane
