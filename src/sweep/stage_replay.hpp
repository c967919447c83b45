#pragma once
// A seed's stage made again up to an attempt: as a stage's first k attempts
// are exactly a stage of k attempts, running it with a budget of k gives the
// program it held after k attempts, which a results record keeps only for
// its last attempt.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "model/experiment.hpp"
#include "program/target_series.hpp"

namespace tolvane {

class Program;

struct ProgramAt {
    float score = INITIAL_BEST_SCORE;
    std::string listing; // empty when no attempt improved
};

class StageReplayer {
  public:
    explicit StageReplayer(const ExperimentSettings& settings);
    ~StageReplayer();

    // The best program of the stage of size `stageSize` seeded with `seed`
    // after `attempt` attempts (each asked once, then kept).
    const ProgramAt& at(int stageSize, std::uint32_t seed, std::int32_t attempt);

  private:
    ExperimentSettings settings_;
    TargetSeries series_;
    std::unique_ptr<Program> scratch_;
    std::vector<char> listing_;
    std::map<std::tuple<int, std::uint32_t, std::int32_t>, ProgramAt> made_;
};

} // namespace tolvane
