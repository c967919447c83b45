/*
 * Answers what program a seed's stage held after a given attempt by running the stage again with
 * that attempt as its budget. Results are kept by size, seed and attempt, so a repeated question
 * costs only a lookup. The reference handed out stays valid while the replayer lives, because
 * std::map does not move its entries when others are added.
 */
#include "sweep/stage_replay.hpp"

#include "program/program.hpp"
#include "search/stage_search.hpp"

namespace tolvane {

namespace {

class NoSink final : public ImprovementSink {
  public:
    void improvement(int, int, float, const char*) override {}
};

} // namespace

StageReplayer::StageReplayer(const ExperimentSettings& settings)
    : settings_(settings), series_(parseTargetSeries(settings)),
      scratch_(std::make_unique<Program>()), listing_(LISTING_BUFFER_SIZE) {}

StageReplayer::~StageReplayer() = default;

const ProgramAt& StageReplayer::at(int stageSize, std::uint32_t seed, std::int32_t attempt) {
    const auto key = std::make_tuple(stageSize, seed, attempt);
    const auto known = made_.find(key);
    if (known != made_.end()) return known->second;
    ProgramAt program;
    if (attempt > 0) {
        ExperimentSettings settings = settings_;
        settings.attemptsPerStage = attempt;
        auto stage = std::make_unique<StageSearch>(settings, series_);
        NoSink sink;
        const StageOutcome outcome = stage->run(stageSize, seed, sink);
        // Without an improvement, or for attempt 0, the entry keeps the initial score and an empty
        // listing, and is stored all the same.
        if (outcome.bestAttempt > 0) {
            program.score = outcome.bestScore;
            stage->best().restore(*scratch_);
            scratch_->writeListing(listing_.data(), listing_.size());
            program.listing = listing_.data();
        }
    }
    return made_.emplace(key, std::move(program)).first->second;
}

} // namespace tolvane
