#pragma once
// What a run tells an observer as it goes: the run's start, each stage's start,
// every improvement, each stage's end and the run's end.

#include <chrono>
#include <cstdint>
#include <span>

#include "experiment/run_options.hpp"
#include "model/experiment.hpp"
#include "model/instruction.hpp"

namespace tolvane {

struct StageOutcome;
struct ExperimentResult;

// Where the stages' seeds come from.
enum class SeedSource {
    Clock,    // each stage reads the clock when it starts
    OneSeed,  // --seed S: every stage is seeded with S
    PerStage, // --seed S1,S2,...: stage k with the k-th seed
};

const char* seedSourceName(SeedSource source); // "clock", "seed", "per-stage"

struct RunStartEvent {
    const ExperimentSettings& settings;
    const RunOptions& options;
    SeedSource seedSource;
    std::chrono::system_clock::time_point startTime;
};

struct ImprovementEvent {
    int stageSize;
    std::int32_t attempt;
    float score;
    std::span<const Instruction> instructions; // instructions 1 to count, in order
    const char* listing;                       // the entry's listing, as in the report
};

// Receives the events of one run in report order: run start; then per stage
// its start, its improvements and its end; then run end. With several jobs a
// later stage's events are held back, like its report entries, until every
// earlier stage has ended. Calls come from one thread at a time, never from
// two at once. Every handler does nothing unless overridden.
class RunObserver {
  public:
    RunObserver() = default;
    RunObserver(const RunObserver&) = delete;
    RunObserver& operator=(const RunObserver&) = delete;
    virtual ~RunObserver() = default;

    virtual void runStart(const RunStartEvent& /*event*/) {}
    virtual void stageStart(int /*stageSize*/, std::uint32_t /*seed*/) {}
    virtual void improvement(const ImprovementEvent& /*event*/) {}
    virtual void stageEnd(const StageOutcome& /*summary*/) {}
    virtual void runEnd(const ExperimentResult& /*result*/) {}
};

} // namespace tolvane
