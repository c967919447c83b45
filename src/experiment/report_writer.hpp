#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "experiment/report_text.hpp"
#include "experiment/run_observer.hpp"
#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "model/stage.hpp"
#include "search/stage_search.hpp"

namespace tolvane {

// Where a run that did not complete stops in its report.
struct ReportStop {
    // The stage (its size) that the report stops in, the first one not
    // written whole, and the attempts it had made (0: not begun); 0 when the
    // report is complete.
    int stage = 0;
    std::int32_t attempt = 0;
    // Stages (sizes) that had finished but could not be written because
    // `stage`, before them, had not.
    std::vector<int> heldBack;
};

// The one writer of a run's texts in report order: the header and a
// separator, then each stage's entries and a separator after it. Stages may
// run at once and finish in any order: the earliest unfinished stage writes
// its entries straight to the file, later ones keep theirs until every
// earlier stage is complete. The observers hear of the run's stages and
// improvements as their texts reach the report, one call at a time.
//
// A write that fails requests `stop`, so that every stage ends; once a stop
// is requested, or a stop signal has come, nothing more is written: the
// report stays the start of what the complete run would write, and stopPlace()
// tells where it ends. With an empty path nothing is written, but the order
// and the observers are the same.
class ReportWriter final : public ImprovementSink {
  public:
    // `stopSignal` is watched while waiting for the report's lock, and stops
    // the writing as a requested stop does.
    ReportWriter(const ExperimentSettings& settings, const std::string& path, std::stop_source stop,
                 std::vector<RunObserver*> observers = {},
                 const std::atomic<int>* stopSignal = nullptr);

    // Writes the header and the first separator; fails when that failed.
    // Nothing is written, and nothing fails, once a stop has come.
    std::optional<Failure> start();

    // Notes that the stage of `stageSize` starts with `seed`.
    void stageStarting(int stageSize, std::uint32_t seed);

    void improvement(int stageSize, int attempt, float score, const char* listing) override;
    void improvedProgram(int stageSize, int attempt, float score,
                         std::span<const Instruction> instructions, const char* listing) override;

    // Records a stage's end. A complete stage is marked finished, and
    // everything that may now follow is written.
    void finish(const StageOutcome& summary);

    // Why a write failed; nothing while none has.
    std::optional<Failure> failure() const;
    // Per stage, in stage order, what finish() was told.
    std::vector<StageOutcome> summaries() const;
    // Where the report stops; stage 0 when it is complete.
    ReportStop stopPlace() const;

  private:
    // A report entry of a later stage, held back until every earlier stage is
    // complete; with observers, also what its improvement event needs.
    struct HeldEntry {
        std::string text;
        std::int32_t attempt = 0;
        float score = 0.0f;
        std::vector<Instruction> instructions;
        std::string listing;
    };

    static std::size_t stageIndex(int stageSize) {
        return static_cast<std::size_t>(Stage::ofSize(stageSize).index);
    }
    // Whether nothing more is to be written: a stop was requested, a stop
    // signal came or a write failed.
    bool halted() const;
    // Marks a write that failed: a write given up for a stop signal (while
    // waiting for the lock) is no failure. Returns whether it was written.
    bool check(std::optional<Failure> failure);
    // Append a text, or a separator, unless there is no file.
    bool append(const char* text, std::size_t length);
    bool writeSeparator();

    const ExperimentSettings& settings_;
    mutable std::mutex mutex_;
    std::optional<ReportFile> file_;
    std::stop_source stop_;
    std::vector<RunObserver*> observers_;
    const std::atomic<int>* stopSignal_;
    std::vector<std::vector<HeldEntry>> pending_; // entries held back, per stage
    std::vector<bool> started_;
    std::vector<std::uint32_t> seeds_;
    std::vector<bool> finished_;
    std::vector<StageOutcome> summaries_;
    std::size_t current_ = 0; // the stage whose entries go straight to the file
    std::atomic<bool> failed_{false};
    std::optional<Failure> failure_; // of the write that failed
};

} // namespace tolvane
