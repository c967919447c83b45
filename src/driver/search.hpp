#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/run_observer.hpp"
#include "driver/settings.hpp"
#include "driver/target_series.hpp"
#include "model/program.hpp"

namespace tolvane {

// Scores the program over the series' pairs: the sum of |Y - expected|, added in
// double and rounded to float after every term. Needs compileAll first. The
// plain behaviour, through Program::run: StageRun scores by its fast path, and
// the equivalence tests check that both give the same scores.
float scoreProgram(Program& program, const TargetSeries& series);

// Receives the improvements of a stage, in the order they are found.
class ImprovementSink {
  public:
    virtual ~ImprovementSink() = default;
    // Returns false to stop the stage (the report could not be written).
    virtual bool improvement(int stageSize, int attempt, float score, const char* listing) = 0;
    // The same with the improved program's instructions 1 to count; the stage
    // calls this one, which by default passes the rest on to improvement().
    virtual bool improvedProgram(int stageSize, int attempt, float score,
                                 std::span<const Instruction> /*instructions*/,
                                 const char* listing) {
        return improvement(stageSize, attempt, score, listing);
    }
};

// What one stage did.
struct StageSummary {
    int stageSize = 0;
    std::uint32_t seed = 0;
    float bestScore = INITIAL_BEST_SCORE;
    int lastImprovementAttempt = 0;
    int improvements = 0;
    std::int32_t attempts = 0; // attempts made (fewer only when stopped)
    double seconds = 0.0;
};

// Everything a stage changes: its random source, programs, best copy, best
// score and listing buffer. Stages run one after another on one StageRun, or
// on StageRuns of their own, one per thread.
//
// Restarts and mutations work on programs of their own. The slot being tried
// is put back from the best copy when a mutation fails, so the mutation
// program's compiled records stay valid from one mutation to the next.
// Expressions are compiled when first executed, not before: an instruction
// that no run reaches is never compiled. Neither changes a result: compiling
// has no effect but the record.
//
// For the best program the stage keeps, per input, its result and which
// instructions the run executed. A mutation that changes an instruction no
// run of the best program reaches cannot change the score, so it is a tie
// and not scored; otherwise only the inputs whose runs reach it are run again.
//
// Invariants, which builds without NDEBUG check (checkInvariants):
// 1. The mutation program equals the best copy (count and instructions 1 to
//    count) but for the trial slot while an attempt tries it.
// 2. A slot's recordMatches flag is true only while its compiled record is
//    that of its instruction's text; during a mutation trialMatches_ says the
//    same of trial_ and the trial slot. A false flag only asks for a compile.
// 3. The best program's traces (bestTraces_, bestReach_) are valid exactly
//    when bestTraced_ is set, which is from the stage's first improvement on:
//    they are then the traces of a run of the best copy for every input.
//
// A restart without any assignment to Y returns 0 or PENALTY for every input.
// Where each expected value lies nearer 0 than PENALTY, its score is at least
// that of answering 0 throughout, so once the best is no higher it is not run.
class StageRun {
  public:
    StageRun(const ExperimentSettings& settings, const TargetSeries& series);

    // Runs the stage of size `stageSize` seeded with `seed`, handing every
    // improvement to `sink`. Stops early when the sink refuses one or `stop`
    // becomes true.
    StageSummary run(int stageSize, std::uint32_t seed, ImprovementSink& sink,
                     const std::atomic<bool>* stop = nullptr);

    const BestCopy& best() const { return best_; }

  private:
    // A program and which of its compiled records match its instructions.
    struct Candidate {
        std::unique_ptr<Program> program = std::make_unique<Program>();
        bool recordMatches[PROGRAM_CAPACITY + 1] = {};
    };

    // One run of a program for one input: its result and the instructions it executed.
    struct Trace {
        std::uint64_t executed[2] = {};
        float y = 0.0f;

        bool executes(int k) const { return (executed[k >> 6] >> (k & 63) & 1u) != 0; }
        void mark(int k) { executed[k >> 6] |= std::uint64_t{1} << (k & 63); }
    };

    // Scores `candidate`, whose slot `trialSlot` (if not 0) is compiled into
    // the trial record instead of its own and is the only slot that differs
    // from the best program. Returns the exact score when it is below
    // `bound`, and some value not below `bound` otherwise.
    float scoreBelow(Candidate& candidate, int trialSlot, float bound);

    // Makes the traces of the last scoring the best program's.
    void keepTraces();

    // Asserts invariants 1 and 3's flag; `thorough` also checks every set
    // recordMatches flag and the best's traces against the plain behaviour.
    // Called between attempts, only where NDEBUG is not defined.
    void checkInvariants(int improvements, bool thorough);

    const ExperimentSettings& settings_;
    const TargetSeries& series_;
    // The least score of a program that never assigns Y; -infinity when the
    // series has an expected value nearer PENALTY than 0.
    float neverAssignedScore_;
    RandomSource random_;
    Candidate restart_;
    Candidate mutation_;
    CompiledExpression trial_;
    bool trialMatches_ = false;
    Trace traces_[TargetSeries::CAPACITY];     // of the program being scored
    Trace bestTraces_[TargetSeries::CAPACITY]; // of the best program
    Trace bestReach_;                          // every instruction any best run executes
    bool bestTraced_ = false;                  // false until the stage's first improvement
    BestCopy best_;
    char listing_[LISTING_BUFFER_SIZE] = {};
    std::unique_ptr<Program> plain_; // for checkInvariants; null where NDEBUG is defined
};

struct ExperimentResult {
    bool ok = true;
    std::string error; // why the report could not be written
    std::vector<StageSummary> stages;
};

// The whole experiment: the report header, then the stages of sizes 5, 10, ...
// with a separator before each and one after the last, every improvement
// appended in stage order. With `progress`, one line per finished stage.
// `observer`, when given, is told of the run's events in report order.
ExperimentResult runExperiment(const ExperimentSettings& settings, std::FILE* progress = nullptr,
                               RunObserver* observer = nullptr);

// The seed of stage `index` (0 for the stage of 5): the stage's own seed, the
// one seed of every stage, or the clock.
std::uint32_t stageSeed(const ExperimentSettings& settings, int index);

SeedSource seedSourceOf(const ExperimentSettings& settings);

// Parses both series texts of the settings, as the start-up does.
TargetSeries parseTargetSeries(const ExperimentSettings& settings);

} // namespace tolvane
