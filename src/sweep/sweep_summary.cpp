/*
 * Merges the seeds of one or more results files into a single summary and renders it as a text
 * table, CSV or JSON lines. summarizeSweepFiles reads the files and hands them to summarizeSweep,
 * which sorts the seeds and derives its rows from them through recordAt and recordSuccess.
 * Budgets, targets and thresholds are sorted and freed of repeats before use, because later steps
 * take the last budget as the largest. Programs that the records do not hold are made again by one
 * replayer shared within the call. The renderers only read the finished summary, and CSV and JSON
 * take their fields from the same column definitions.
 */
#include "sweep/sweep_summary.hpp"
#include "model/stage.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "io/printable.hpp"
#include "model/experiment.hpp"
#include "program/program.hpp"
#include "program/score.hpp"
#include "program/value_list.hpp"
#include "records/record_json.hpp"
#include "render/text_table.hpp"
#include "results/listing_reader.hpp"
#include "sweep/stage_replay.hpp"
#include "sweep/summary_columns.hpp"
#include "sweep/sweep_study.hpp"

namespace tolvane {

namespace {

// Without a format or precision, to_chars writes the shortest text that reads back as the same
// value, so 0.5 gives 0.5 and 1.0 gives 1. The buffer holds any double written this way, which is
// why only the end pointer is used.
template <typename Number> std::string shortest(Number value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Gives six decimals whatever the value, so 0.5 reads 0.500000 here where shortest() gives 0.5.
std::string fixed(double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// A whole seed of the summary: its stages as read, and its file.
struct SeedOf {
    std::uint32_t seed = 0;
    // Borrowed from the caller's files, like `file` below. The pointers hold only while those
    // files stay where they are, so a SeedOf must not outlive the summarizeSweep call that made
    // it.
    const SeedResult* result = nullptr;
    std::int64_t planned = 0; // the attempts per stage of its sweep
    const SweepFile* file = nullptr;
};

// The score of a stage's final program on the held-out series, by the plain
// interpreter under the sweep's step limit; nothing when the listing does not
// read back.
class HoldoutScorer {
  public:
    // The series are parsed once here and then serve every score; only the program changes from
    // one listing to the next.
    HoldoutScorer(const std::string& inputs, const std::string& outputs, std::int32_t stepLimit)
        : program_(std::make_unique<Program>()), stepLimit_(stepLimit) {
        series_.parse(inputs.c_str(), TargetSeries::INPUTS);
        series_.parse(outputs.c_str(), TargetSeries::OUTPUTS);
    }

    std::optional<float> score(const std::string& listing) {
        // The same program comes up again under other targets and budgets, so each distinct
        // listing is scored once. A listing that could not be scored is remembered as nullopt too,
        // and is not tried again.
        const auto known = scores_.find(listing);
        if (known != scores_.end()) return known->second;
        std::optional<float> result;
        std::vector<std::string_view> lines;
        std::string_view text = listing;
        // Splits at newlines into views of `listing`, which outlives them. A last line without a
        // newline is still taken, and a final newline adds no empty line: "a\nb\n" and "a\nb" both
        // give the two lines a and b.
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            lines.push_back(text.substr(0, end));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        const Result<std::vector<Instruction>> read = readListing(lines);
        // An empty program or one above PROGRAM_CAPACITY is refused before anything is copied, and
        // its result stays nullopt. The one Program object is reused, so its count, instructions
        // and step limit are all set anew, and compileAll has to run after them and before the
        // scoring. Instructions are placed from index 1 on; index 0 is left as it is.
        if (read && !read->empty() && static_cast<int>(read->size()) <= PROGRAM_CAPACITY) {
            program_->count = static_cast<int>(read->size());
            std::copy(read->begin(), read->end(), program_->instructions.begin() + 1);
            program_->stepLimit = stepLimit_;
            program_->compileAll();
            result = scoreProgram(*program_, series_);
        }
        scores_.emplace(listing, result);
        return result;
    }

  private:
    std::unique_ptr<Program> program_;
    TargetSeries series_;
    std::int32_t stepLimit_;
    std::unordered_map<std::string, std::optional<float>> scores_;
};

// Gathers one stage's scores over the seeds at one budget. Seeds whose sweep planned fewer
// attempts, and records that cannot tell, are dropped, so spread.seeds is the divisor of the means
// and shares rather than the number of seeds passed in. When no score is left the function returns
// early with just the size, the budget and a zero count; a caller must look at `seeds` before it
// uses the best fields.
StageSpread spreadAt(const std::vector<SeedOf>& seeds, std::size_t stage, std::int64_t budget,
                     const std::vector<double>& thresholds) {
    StageSpread spread;
    spread.stageSize = Stage::at(static_cast<int>(stage)).size;
    spread.budget = budget;
    std::vector<double> scores;
    scores.reserve(seeds.size());
    std::int64_t attempts = 0; // a whole sum: the same in any order
    bool found = false;
    for (const SeedOf& seed : seeds) {
        if (seed.planned < budget) continue;
        const std::optional<StageAt> at = recordAt(seed.result->stages[stage], budget);
        if (!at) continue;
        scores.push_back(at->score);
        // A stage that stopped early adds what it made, not the budget: at budget 1000, a stage
        // that ended after 300 attempts adds 300.
        attempts += std::min<std::int64_t>(budget, seed.result->stages[stage].outcome.attempts);
        // Equal scores go to the lowest seed, so the winner does not depend on the order of
        // `seeds`. `found` lets the first score in without comparing it with the initial
        // bestScore.
        if (!found || at->score < spread.bestScore ||
            (at->score == spread.bestScore && seed.seed < spread.bestSeed)) {
            spread.bestScore = at->score;
            spread.bestSeed = seed.seed;
            spread.bestAttempt = at->attempt;
            found = true;
        }
    }
    spread.seeds = scores.size();
    if (scores.empty()) return spread;
    // Taking the minimum and maximum from the ends, and the binary search further down, need this
    // order. Adding the scores in sorted order also makes the rounding of the mean the same
    // however the seeds were ordered.
    std::sort(scores.begin(), scores.end());
    spread.scores = scores;
    spread.min = static_cast<float>(scores.front());
    spread.max = static_cast<float>(scores.back());
    spread.lowerQuartile = quantile(scores, 0.25);
    spread.median = quantile(scores, 0.5);
    spread.upperQuartile = quantile(scores, 0.75);
    double sum = 0.0;
    for (double score : scores)
        sum += score;
    const auto count = static_cast<double>(scores.size());
    spread.mean = sum / count;
    spread.meanAttempts = static_cast<double>(attempts) / count;
    spread.exactShare = static_cast<double>(std::count(scores.begin(), scores.end(), 0.0)) / count;
    for (double threshold : thresholds) {
        // lower_bound finds the first score not below the threshold, so the count is strict:
        // scores 0, 0.5, 1 and 2 against threshold 1 give 2 of 4, a share of 0.5. A target differs
        // from a threshold here, since a score equal to a target counts as reaching it.
        const auto below =
            std::lower_bound(scores.begin(), scores.end(), threshold) - scores.begin();
        spread.belowShare.push_back(static_cast<double>(below) / count);
    }
    return spread;
}

// "'1.5'", built by appending (g++ 12 warns, wrongly, of -Wrestrict on "'" + ...).
std::string quotedNumber(double value) {
    std::string text(1, '\'');
    text += shortest(value);
    text += '\'';
    return text;
}

// std::unique removes only equal neighbours, so the sort must come first: 3, 1, 3 becomes 1, 3.
template <typename Number> void sortUnique(std::vector<Number>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

} // namespace

// One negative value fails the whole list, and a failure of parseValueList is passed on as it is.
// Order and repeats in the text carry no meaning: the values 1, 0.5 and 1 come back as 0.5 and 1.
Result<std::vector<double>> parseThresholds(const std::string& text) {
    Result<std::vector<double>> thresholds = parseValueList(text);
    if (!thresholds) return thresholds.failure();
    for (const double value : *thresholds)
        if (value < 0.0)
            return Failure::usage(quotedNumber(value) +
                                  " is not a score threshold (a number of at least 0, such as 1 "
                                  "or 0.5)");
    sortUnique(*thresholds);
    return thresholds;
}

Result<std::vector<std::int64_t>> parseBudgets(const std::string& text) {
    const Result<std::vector<double>> values = parseValueList(text);
    if (!values) return values.failure();
    std::vector<std::int64_t> budgets;
    for (const double value : *values) {
        // The value is still a double here. 2.5 fails the comparison with its floor and 0 fails
        // the lower bound; the upper bound keeps budgets within the 32 bits that attempt numbers
        // use. All three tests come before the cast, which is undefined for a double outside the
        // target type's range.
        if (value != std::floor(value) || value < 1.0 ||
            value > std::numeric_limits<std::int32_t>::max())
            return Failure::usage(quotedNumber(value) +
                                  " is not a budget (a number of attempts from 1 to 2147483647)");
        budgets.push_back(static_cast<std::int64_t>(value));
    }
    sortUnique(budgets);
    return budgets;
}

// Passes pointers on to the overload below, so the files themselves are not copied.
Result<SweepSummary> summarizeSweep(const std::vector<SweepFile>& files,
                                    const SummaryQuestion& question) {
    std::vector<const SweepFile*> each;
    each.reserve(files.size());
    for (const SweepFile& file : files)
        each.push_back(&file);
    return summarizeSweep(each, question);
}

// Works in a fixed order: join and check the files, sort the seeds, settle the budgets, then
// compute the spreads, the best programs, the budget curve, the success rows and the target set.
// Everything that can fail comes before the first figure, so a caller gets either a failure or a
// complete summary.
Result<SweepSummary> summarizeSweep(const std::vector<const SweepFile*>& files,
                                    const SummaryQuestion& question) {
    SweepSummary summary;
    summary.question = question;
    summary.thresholds = question.thresholds;
    sortUnique(summary.thresholds);
    // Without targets, success means a score of exactly 0 or below.
    summary.targets = question.targets.empty() ? std::vector<double>{0.0} : question.targets;
    sortUnique(summary.targets);
    if (files.empty()) return Failure::usage("no results file");
    // Copied only once there is known to be a file. The loop below compares each file's header
    // with this one, which is why its settings can later stand for all files when stages are made
    // again or held-out scores are taken.
    summary.header = files.front()->header;
    const SweepHeader& first = summary.header;
    std::unordered_map<std::uint32_t, const std::string*> owner; // seed -> its file
    std::vector<SeedOf> seeds;
    std::vector<std::int64_t> ownBudgets;
    struct SeedTwice {
        std::uint32_t seed;
        const std::string* first;
        const std::string* second;
    };
    // A repeated seed is only noted here and reported after the loop, because a later file may
    // hold a lower one that the message should name instead.
    std::optional<SeedTwice> twice;
    for (const SweepFile* each : files) {
        const SweepFile& file = *each;
        // Sweeps at other budgets combine: a stage's first k attempts are a
        // stage of k attempts.
        if (auto difference = checkSameExperiment(first, file.header, "attempts"))
            return Failure::usage("'" + files.front()->path + "' and '" + file.path +
                                  "' are not of the same experiment: " + difference->message);
        const std::int64_t planned = plannedAttempts(file);
        ownBudgets.push_back(planned);
        for (const SeedResult& seed : file.seeds) {
            const auto [it, added] = owner.emplace(seed.seed, &file.path);
            if (!added) {
                // The lowest such seed is named, whatever order the seeds finished in.
                if (!twice || seed.seed < twice->seed)
                    twice = SeedTwice{seed.seed, it->second, &file.path};
                continue;
            }
            // Each seed keeps the planned attempts of its own sweep, so seeds from sweeps of 1000
            // and of 5000 attempts can stand in one list and still be told apart at each budget.
            seeds.push_back(SeedOf{seed.seed, &seed, planned, &file});
            for (const StageRecord& stage : seed.stages)
                if (!stage.hasTrajectory) summary.trajectories = false;
        }
    }
    if (twice)
        return Failure::usage("seed " + std::to_string(twice->seed) + " is in '" + *twice->first +
                              "' and in '" + *twice->second +
                              "'; each seed may be summarised once");
    // In the order of the seeds, so that nothing depends on the order of the
    // files and records (the bootstrap draws seeds by their place).
    std::sort(seeds.begin(), seeds.end(),
              [](const SeedOf& a, const SeedOf& b) { return a.seed < b.seed; });
    summary.seeds = owner.size();
    // Files can pass the checks above and still hold no seed. Past this line `seeds` has at least
    // one entry.
    if (summary.seeds == 0) return Failure::usage("no whole seed in the results");
    // With no budget asked for, each sweep's own attempts per stage become one: files of 1000,
    // 5000 and 1000 attempts give the budgets 1000 and 5000.
    summary.budgets = question.budgets.empty() ? ownBudgets : question.budgets;
    sortUnique(summary.budgets);

    const std::size_t stages = files.front()->best.size();
    // ownBudgets has one entry per file and there is at least one file, so the maximum exists.
    // Budgets are sorted by now, so checking the last one checks them all.
    const std::int64_t most = *std::max_element(ownBudgets.begin(), ownBudgets.end());
    if (summary.budgets.back() > most) {
        // Appended piece by piece: g++ 12 warns (-Wrestrict, wrongly) on one chain.
        std::string message = "--budget ";
        message += std::to_string(summary.budgets.back());
        message += ": beyond the attempts per stage of every sweep (at most ";
        message += std::to_string(most);
        message += ")";
        return Failure::usage(message);
    }
    for (std::int64_t budget : summary.budgets) {
        // Counts the seeds that spreadAt will skip at this budget. With 20 seeds planned at 1000
        // attempts and 10 at 5000, the rows at 5000 rest on 10 seeds and the note says 20 of 30
        // were left out.
        const auto shorter = std::count_if(
            seeds.begin(), seeds.end(), [&](const SeedOf& seed) { return seed.planned < budget; });
        if (shorter > 0)
            summary.notes.push_back("budget " + std::to_string(budget) + ": " +
                                    std::to_string(shorter) + " of " +
                                    std::to_string(summary.seeds) +
                                    " seeds left out, their sweeps made fewer attempts");
        for (std::size_t i = 0; i < stages; ++i)
            summary.stages.push_back(spreadAt(seeds, i, budget, summary.thresholds));
    }

    // The program a seed held at a budget: the record's own where its last
    // improvement came by then, else its stage made again to that attempt
    // (checked by the score the record gives for it). Nothing when it
    // cannot be made again.
    std::optional<StageReplayer> replayer;
    const auto programAt = [&](const SeedOf& seed, std::size_t i, std::int32_t attempt,
                               float score) -> std::optional<std::string> {
        const StageRecord& record = seed.result->stages[i];
        // The final program was already held at this budget, so no replay is needed. Its listing
        // may be missing from the record, as readSweepFiles keeps only some; the file's best of
        // that size can replace it, but only when it came from this same seed.
        if (attempt == record.outcome.bestAttempt) {
            if (!record.listing.empty()) return record.listing;
            const StageBest& best = seed.file->best[i];
            if (best.found && best.seed == seed.seed) return best.listing;
        }
        // Attempt 0 leaves no attempt to make again. The caller adds its note only for attempts
        // above 0, so this case passes without one.
        if (attempt == 0) return std::nullopt;
        // Built at the first program that needs it, then kept for all later calls of programAt,
        // including those for the held-out scores.
        if (!replayer) replayer.emplace(first.settings);
        const ProgramAt& made =
            replayer->at(static_cast<int>(i + 1) * STAGE_SIZE_STEP, seed.seed, attempt);
        // The score is compared exactly: a replay that ends at any other score did not arrive at
        // the recorded program, and its listing must not be shown as that program.
        if (made.listing.empty() || made.score != score) return std::nullopt;
        return made.listing;
    };
    const auto seedOf = [&seeds](std::uint32_t seed) -> const SeedOf& {
        // Binary search over the seeds sorted above, so that sort must stay ahead of any call. The
        // result is dereferenced unchecked: pass only a seed that is in the list, as bestSeed of a
        // spread with seeds is.
        return *std::lower_bound(seeds.begin(), seeds.end(), seed,
                                 [](const SeedOf& a, std::uint32_t b) { return a.seed < b; });
    };
    for (StageSpread& spread : summary.stages) {
        // A spread without seeds has no real bestSeed, so seedOf must not be asked for it.
        if (spread.seeds == 0) continue;
        // Turns a size back into its index, the inverse of the (i + 1) * STAGE_SIZE_STEP in
        // programAt. If the step were 4, size 12 would be index 2, and index 2 size 12.
        const auto i = static_cast<std::size_t>(spread.stageSize / STAGE_SIZE_STEP - 1);
        const std::optional<std::string> listing =
            programAt(seedOf(spread.bestSeed), i, spread.bestAttempt, spread.bestScore);
        if (listing)
            spread.bestListing = *listing;
        else if (spread.bestAttempt > 0)
            summary.notes.push_back("stage " + std::to_string(spread.stageSize) + " at budget " +
                                    std::to_string(spread.budget) + ": the program of seed " +
                                    std::to_string(spread.bestSeed) +
                                    " could not be made again (its sweep was made by another "
                                    "version?)");
    }
    // The best program of each size: at the largest budget.
    summary.best.resize(stages);
    for (const StageSpread& spread : summary.stages)
        if (spread.budget == summary.budgets.back() && spread.seeds > 0) {
            // A size whose program could not be had still gets its seed and score here, but its
            // `found` is false, and summaryTable then leaves it out. A size with no seeds at the
            // largest budget keeps its default entry.
            const auto i = static_cast<std::size_t>(spread.stageSize / STAGE_SIZE_STEP - 1);
            summary.best[i] = StageBest{spread.bestSeed, spread.bestScore, spread.bestListing,
                                        !spread.bestListing.empty()};
        }

    if (question.budgetCurve) {
        // The grid ends with the largest budget in mind, not each sweep's own; spreadAt drops the
        // shorter sweeps' seeds point by point, so the number of seeds can fall along a curve.
        const std::vector<std::int64_t> grid = budgetGrid(summary.budgets.back());
        summary.budgetCurve.resize(stages);
        for (std::size_t i = 0; i < stages; ++i)
            for (std::int64_t budget : grid) {
                summary.budgetCurve[i].push_back(spreadAt(seeds, i, budget, {}));
                summary.budgetCurve[i].back().scores.clear(); // only its quartiles are drawn
            }
    }

    std::optional<HoldoutScorer> holdout;
    if (question.holdout)
        holdout.emplace(question.holdoutInputs, question.holdoutOutputs, first.settings.stepLimit);
    // Reused for each row: cleared at its start, and copied into the row once full. Rows are
    // appended by target, then budget, then size.
    std::vector<SeedSuccess> outcomes;
    for (double target : summary.targets)
        for (std::int64_t budget : summary.budgets)
            for (std::size_t i = 0; i < stages; ++i) {
                SuccessRow row;
                row.target = target;
                row.budget = budget;
                row.stageSize = Stage::at(static_cast<int>(i)).size;
                outcomes.clear();
                for (const SeedOf& seed : seeds) {
                    if (seed.planned < budget) continue;
                    const StageRecord& record = seed.result->stages[i];
                    // A record can answer here though recordAt cannot. Without a trajectory, a
                    // final best of 0.5 at attempt 800 says nothing of the score held at 500, yet
                    // it proves that target 0.2 was not reached by then. The seeds of a success
                    // row can therefore outnumber those of the spread at the same budget and size.
                    const std::optional<SeedSuccess> success =
                        recordSuccess(record, budget, target);
                    if (!success) continue;
                    outcomes.push_back(*success);
                    // Only successes go on to the held-out check. One whose program cannot be
                    // found or scored is left out of both held-out counts instead of counting as a
                    // failure, so holdoutChecked can be below the number of successes.
                    if (!holdout || !success->success) continue;
                    // The program the seed held at the budget.
                    const std::optional<StageAt> at = recordAt(record, budget);
                    if (!at) continue;
                    const std::optional<std::string> listing =
                        programAt(seed, i, at->attempt, at->score);
                    if (!listing) continue;
                    const std::optional<float> score = holdout->score(*listing);
                    if (!score) continue;
                    ++row.holdoutChecked;
                    // Both sides are compared as doubles with the same "at most" rule that
                    // recordSuccess applies to the recorded scores.
                    if (static_cast<double>(*score) <= target) ++row.holdoutSuccesses;
                }
                row.figures = successFigures(outcomes, budget);
                row.bootstrap = bootstrapIntervals(outcomes, budget);
                row.outcomes = outcomes;
                if (row.holdoutChecked > 0)
                    row.holdoutInterval = wilsonInterval(row.holdoutSuccesses, row.holdoutChecked);
                summary.success.push_back(row);
            }
    // The held-out checks pooled over the sizes of each target and budget.
    if (question.holdout)
        for (SuccessRow& row : summary.success) {
            for (const SuccessRow& other : summary.success)
                if (other.target == row.target && other.budget == row.budget) {
                    // The inner loop meets the row itself too, so its own counts are included.
                    // Every row of one target and budget ends with the same totals: sizes with 3
                    // of 4 and 2 of 6 both get 5 of 10. The targets can be compared with ==
                    // because the rows copy them from the same list.
                    row.pooledChecked += other.holdoutChecked;
                    row.pooledSuccesses += other.holdoutSuccesses;
                }
            if (row.pooledChecked > 0)
                row.pooledInterval = wilsonInterval(row.pooledSuccesses, row.pooledChecked);
        }
    summary.targetSet = question.targetSet;
    sortUnique(summary.targetSet);
    if (!summary.targetSet.empty())
        for (std::int64_t budget : summary.budgets)
            for (std::size_t i = 0; i < stages; ++i) {
                TargetSetRow row;
                row.budget = budget;
                row.stageSize = Stage::at(static_cast<int>(i)).size;
                for (const SeedOf& seed : seeds) {
                    if (seed.planned < budget) continue;
                    const StageRecord& record = seed.result->stages[i];
                    // Set once any target gets an answer, so that the seed is counted a single
                    // time however many targets it answers.
                    bool told = false;
                    for (double target : summary.targetSet) {
                        const std::optional<SeedSuccess> success =
                            recordSuccess(record, budget, target);
                        if (!success) continue;
                        told = true;
                        // An unanswered pair is skipped before this line, so it enters neither
                        // `pairs` nor `reached`.
                        ++row.pairs;
                        if (!success->success) continue;
                        ++row.reached;
                        // The pair counts as reached, but with no attempt to file it under. The
                        // counts in reachedAt then add up to less than `reached`, and timesKnown
                        // tells readers so.
                        if (!success->firstSuccess) {
                            row.timesKnown = false;
                            continue;
                        }
                        // A seed reaches higher targets no later: equal
                        // attempts come one after another and share an entry.
                        const std::int64_t attempt = *success->firstSuccess;
                        // The targets ascend, so a seed that reaches 0.1, 0.5 and 1 at attempts
                        // 900, 400 and 400 adds the entries (900, 1) and (400, 2). Entries of
                        // different seeds may still repeat an attempt, which the merge below
                        // settles.
                        if (!row.reachedAt.empty() && row.reachedAt.back().first == attempt)
                            ++row.reachedAt.back().second;
                        else
                            row.reachedAt.emplace_back(attempt, 1);
                    }
                    if (told) ++row.seeds;
                }
                // Ascending, each attempt once.
                std::sort(row.reachedAt.begin(), row.reachedAt.end());
                // Sorting has put equal attempts side by side, so comparing with the last merged
                // entry is enough: (400, 1), (400, 2), (900, 1) becomes (400, 3), (900, 1).
                std::vector<std::pair<std::int64_t, std::uint64_t>> merged;
                for (const auto& [attempt, count] : row.reachedAt)
                    if (!merged.empty() && merged.back().first == attempt)
                        merged.back().second += count;
                    else
                        merged.emplace_back(attempt, count);
                row.reachedAt = std::move(merged);
                summary.targetSetRows.push_back(std::move(row));
            }
    return summary;
}

// The pointer leads into `summary` and lasts only as long as its rows stay in place; null means
// there is no such row.
const TargetSetRow* targetSetRowOf(const SweepSummary& summary, std::int64_t budget,
                                   int stageSize) {
    for (const TargetSetRow& row : summary.targetSetRows)
        if (row.budget == budget && row.stageSize == stageSize) return &row;
    return nullptr;
}

// The target is matched exactly, so pass a value taken from summary.targets, not one computed
// again. The pointer is borrowed as in targetSetRowOf.
const SuccessRow* successRowOf(const SweepSummary& summary, double target, std::int64_t budget,
                               int stageSize) {
    for (const SuccessRow& row : summary.success)
        if (row.target == target && row.budget == budget && row.stageSize == stageSize) return &row;
    return nullptr;
}

Result<std::vector<SweepFile>> readSweepFiles(const std::vector<std::string>& paths,
                                              const SummaryQuestion& question, std::FILE* notes) {
    std::vector<SweepFile> files(paths.size());
    // Held-out scores need the programs of the successes.
    const double keep = question.holdout
                            ? *std::max_element(question.targets.begin(), question.targets.end())
                            : -1.0;
    // The largest target is the easiest to reach, so a stage whose final best is above it succeeds
    // at none of them and its program is not needed. Without held-out series the limit is -1,
    // which no score of 0 or more meets.
    const KeepListing keepListing = [keep](const StageRecord& stage) {
        return static_cast<double>(stage.outcome.bestScore) <= keep;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The first file that cannot be read ends the whole call; files read before it are not
        // returned.
        if (auto problem = readSweepFile(paths[i], files[i], keepListing)) return *problem;
        // An incomplete tail is no failure: the file still counts with its whole seeds, and the
        // note is written only when a stream was given.
        if (files[i].tailLine != 0 && notes != nullptr)
            (void)std::fprintf(notes,
                               "tolvane: %s: line %d: an incomplete seed at the end is left out "
                               "(tolvane sweep --resume completes it)\n",
                               printableText(paths[i]).c_str(), files[i].tailLine);
    }
    return files;
}

Result<SweepSummary> summarizeSweepFiles(const std::vector<std::string>& paths,
                                         const SummaryQuestion& question, std::FILE* notes,
                                         std::vector<SweepFile>* read) {
    Result<std::vector<SweepFile>> files = readSweepFiles(paths, question, notes);
    if (!files) return files.failure();
    Result<SweepSummary> summary = summarizeSweep(*files, question);
    if (!summary) return summary;
    if (notes != nullptr)
        for (const std::string& note : summary->notes)
            (void)std::fprintf(notes, "tolvane: sweep-summary: %s\n", note.c_str());
    // Moved out last, because summarizeSweep works through pointers into these files. After a
    // failure `*read` is left untouched.
    if (read != nullptr) *read = std::move(*files);
    return summary;
}

std::string percentText(double share) {
    char text[32];
    // One decimal would show a small share as 0.0%, like none at all, so shares below 0.001 get
    // two: 0.0004 gives 0.04%, while 0.25 gives 25.0% and an exact 0 gives 0.0%.
    if (share > 0.0 && share < 0.001)
        (void)std::snprintf(text, sizeof text, "%.2f%%", share * 100.0);
    else
        (void)std::snprintf(text, sizeof text, "%.1f%%", share * 100.0);
    return text;
}

// Rounds to whole attempts, so 1234.6 gives 1235; an infinite figure is answered before any
// formatting.
std::string attemptsText(double attempts) {
    if (std::isinf(attempts)) return "inf";
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.0f", attempts);
    return text;
}

std::string pooledHoldoutText(const SuccessRow& row) {
    std::string text =
        std::to_string(row.pooledSuccesses) + "/" + std::to_string(row.pooledChecked);
    // With nothing checked the text stops at 0/0, ahead of a division by zero and an interval that
    // was never computed.
    if (row.pooledChecked == 0) return text;
    text += ", ";
    text += percentText(static_cast<double>(row.pooledSuccesses) /
                        static_cast<double>(row.pooledChecked));
    text += " [";
    text += percentText(row.pooledInterval.low);
    text += ", ";
    text += percentText(row.pooledInterval.high);
    text += "]";
    return text;
}

std::string successText(const SuccessRow& row) {
    return std::to_string(row.figures.successes) + "/" + std::to_string(row.figures.seeds);
}

// The count is taken after repeats were dropped, so it can be lower than the number of targets
// asked for. Without a text of the question, the count stands in its place: three targets give
// "targets 3 together (3 targets)".
std::string targetSetTitle(const SweepSummary& summary) {
    const std::size_t count = summary.targetSet.size();
    std::string title = "targets ";
    title += summary.question.targetSetText.empty() ? std::to_string(count)
                                                    : summary.question.targetSetText;
    title += " together (";
    title += std::to_string(count);
    title += count == 1 ? " target" : " targets";
    title += "): pairs of a seed and a target reached";
    return title;
}

std::string summaryTable(const SweepSummary& summary) {
    std::string text;
    const std::vector<Column<StageSpread>> spread = spreadColumns(summary);
    for (std::int64_t budget : summary.budgets) {
        // The headings go in as the first row, so that alignedTable sets the columns to fit
        // headings and cells together.
        std::vector<std::vector<std::string>> rows{tableHeadings(spread)};
        for (const StageSpread& s : summary.stages)
            if (s.budget == budget) rows.push_back(tableCells(spread, s));
        // The line is left out only when the sole budget is 0.
        if (summary.budgets.size() > 1 || summary.budgets.front() != 0)
            text += "best scores after " + std::to_string(budget) + " attempts\n";
        text += alignedTable(rows) + "\n";
    }
    const std::vector<Column<SuccessRow>> success = successColumns(summary);
    for (double target : summary.targets)
        for (std::int64_t budget : summary.budgets) {
            std::vector<std::vector<std::string>> rows{tableHeadings(success)};
            for (const SuccessRow& row : summary.success)
                if (row.target == target && row.budget == budget)
                    rows.push_back(tableCells(success, row));
            text += "score at most " + shortest(target) + " within " + std::to_string(budget) +
                    " attempts";
            if (summary.question.holdout)
                text += "; held-out: inputs " + summary.question.holdoutInputs + " outputs " +
                        summary.question.holdoutOutputs;
            // Appended piece by piece: g++ 12 warns (-Wrestrict, wrongly) on
            // the temporary of "\n" + table + "\n" here.
            text += '\n';
            text += alignedTable(rows);
            // The pooled totals are the same in the rows of all sizes, so the row of the first
            // size serves for the whole table.
            const SuccessRow* first = successRowOf(summary, target, budget, Stage::at(0).size);
            if (summary.question.holdout && first != nullptr) {
                text += "held-out, every size pooled: ";
                text += pooledHoldoutText(*first);
                text += '\n';
            }
            text += '\n';
        }
    if (!summary.targetSet.empty()) {
        const std::vector<Column<TargetSetRow>> set = targetSetColumns();
        for (std::int64_t budget : summary.budgets) {
            std::vector<std::vector<std::string>> rows{tableHeadings(set)};
            for (const TargetSetRow& row : summary.targetSetRows)
                if (row.budget == budget) rows.push_back(tableCells(set, row));
            text += targetSetTitle(summary) + " within " + std::to_string(budget) + " attempts";
            text += '\n';
            text += alignedTable(rows);
            text += '\n';
        }
    }
    if (!summary.trajectories)
        text += "Some records keep no improvements (made by an older version): running times "
                "and effort are not known for them.\n\n";
    for (std::size_t i = 0; i < summary.best.size(); ++i) {
        const StageBest& best = summary.best[i];
        if (!best.found) continue;
        text += "stage " + std::to_string(Stage::at(static_cast<int>(i)).size) + ": best seed " +
                std::to_string(best.seed) + ", score " + fixed(best.score);
        // summarizeSweep does not fill bestEffective or bestReadings, so each is used only as far
        // as it reaches; when they are empty the listing stands alone.
        if (i < summary.bestEffective.size())
            text += ", " + std::to_string(summary.bestEffective[i]) + " effective instructions";
        // The listing as the file holds it, which a terminal shows: escaped.
        text += '\n';
        text += printableLines(best.listing); // not "\n" + ...: g++ 12 warns (-Wrestrict) wrongly
        if (i < summary.bestReadings.size()) {
            const SweepSummary::Reading& reading = summary.bestReadings[i];
            // Compared before escaping, on the raw texts, so an unchanged program is named in one
            // line instead of being printed twice.
            if (reading.simplified == best.listing) {
                text += "simplified: the same program\n";
            } else {
                text += "simplified:\n";
                text += printableLines(reading.simplified);
            }
            text += "its Y in real numbers (float32 rounding and penalties can differ):\n";
            text += printableLines(reading.formula);
        }
        if (i + 1 < summary.best.size()) text += "\n";
    }
    return text;
}

// Writes one line per success row, so a spread is repeated for each target at its budget and size:
// 2 targets, 1 budget and 3 sizes give 6 lines below the header. The header and the rows must add
// their column groups in the same order, or values would land under the wrong names.
std::string summaryCsv(const SweepSummary& summary) {
    const std::vector<Column<StageSpread>> spread = spreadColumns(summary);
    const std::vector<Column<SuccessRow>> success = successColumns(summary);
    const std::vector<Column<BestRow>> best = bestColumns(summary);
    std::string text;
    csvHeader(text, spread);
    csvHeader(text, success);
    csvHeader(text, best);
    // The target set's columns only where one was asked for.
    const std::vector<Column<TargetSetRow>> set =
        summary.targetSet.empty() ? std::vector<Column<TargetSetRow>>{} : targetSetColumns();
    // With no target set the list of columns is empty, and the same calls here and in the rows
    // then have no columns to write.
    csvHeader(text, set);
    text += "\r\n";
    for (const SuccessRow& row : summary.success) {
        const StageSpread* s = spreadOf(summary, row);
        if (s == nullptr) continue; // every success row has its spread
        // The flag is true for the first group of a line only.
        csvFields(text, true, spread, *s);
        csvFields(text, false, success, row);
        csvFields(text, false, best, bestRowOf(summary, row));
        csvFields(text, false, set, targetSetOf(summary, row));
        text += "\r\n";
    }
    return text;
}

// One record per CSV row, of the same fields from the same values: numbers
// as numbers, a figure that cannot be given left out.
std::string summaryJsonl(const SweepSummary& summary) {
    const std::vector<Column<StageSpread>> spread = spreadColumns(summary);
    const std::vector<Column<SuccessRow>> success = successColumns(summary);
    const std::vector<Column<BestRow>> best = bestColumns(summary);
    const std::vector<Column<TargetSetRow>> set =
        summary.targetSet.empty() ? std::vector<Column<TargetSetRow>>{} : targetSetColumns();
    std::string text;
    for (const SuccessRow& row : summary.success) {
        const StageSpread* s = spreadOf(summary, row);
        if (s == nullptr) continue;
        // An ordered_json keeps its fields in the order they are added, so they follow the column
        // groups as the CSV does.
        nlohmann::ordered_json json = recordJson("stage_spread");
        jsonFields(json, spread, *s);
        jsonFields(json, success, row);
        jsonFields(json, best, bestRowOf(summary, row));
        jsonFields(json, set, targetSetOf(summary, row));
        // Each record ends with its own newline, so the outputs of several summaries can be joined
        // as they are.
        text += jsonLine(json) + '\n';
    }
    return text;
}

} // namespace tolvane
