#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>

#include "engine/stage_run.hpp"
#include "model/experiment.hpp"
#include "model/stage_outcome.hpp"
#include "program/program.hpp"
#include "program/target_series.hpp"
#include "search/strategy.hpp"

namespace tolvane {

// Receives the improvements of a stage, in the order they are found. A sink
// that cannot take more (its report could not be written) ends the stage
// through the stage's stop token, like any other stop.
class ImprovementSink {
  public:
    virtual ~ImprovementSink() = default;
    virtual void improvement(int stageSize, int attempt, float score, const char* listing) = 0;
    // The same with the improved program's instructions 1 to count; the stage
    // calls this one, which by default passes the rest on to improvement().
    virtual void improvedProgram(int stageSize, int attempt, float score,
                                 std::span<const Instruction> /*instructions*/,
                                 const char* listing) {
        improvement(stageSize, attempt, score, listing);
    }
};

// How far a running stage has come, for progress lines that another thread
// reads while it runs.
struct StageProgress {
    std::atomic<std::int32_t> attempt{0}; // updated every 1024 attempts
    std::atomic<float> bestScore{INITIAL_BEST_SCORE};
};

// Runs stages with the settings' strategy over the fast exact engine. Stages
// run one after another on one StageSearch, or on StageSearches of their own,
// one per thread.
class StageSearch {
  public:
    StageSearch(const ExperimentSettings& settings, const TargetSeries& series);
    ~StageSearch();

    // Runs the stage of size `stageSize` seeded with `seed`, handing every
    // improvement to `sink`. Stops early, between attempts, once a stop is
    // requested of `stop` (a stop signal, or a sink that could not write),
    // and ends the stage after an improvement that scores at most the
    // settings' stopAt.
    StageOutcome run(int stageSize, std::uint32_t seed, ImprovementSink& sink,
                     const std::stop_token& stop = {});

    // The stage's best program, its listing as the last improvement wrote it.
    const BestCopy& best() const { return engine_.best(); }

    // From the next run on, the runs show how far they have come in
    // `progress` (nullptr for nowhere): the attempt number every 1024
    // attempts, the best score at every improvement.
    void showProgressIn(StageProgress* progress) { progress_ = progress; }

  private:
    template <class Strategy>
    StageOutcome search(Strategy& strategy, int stageSize, std::uint32_t seed,
                        ImprovementSink& sink, const std::stop_token& stop);

    const ExperimentSettings& settings_;
    StageRun engine_;
    StageProgress* progress_ = nullptr;
    std::unique_ptr<GpStrategy> gp_;
};

} // namespace tolvane
