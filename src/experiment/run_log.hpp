#pragma once

#include <optional>
#include <string>

#include "experiment/run_observer.hpp"
#include "io/append_file.hpp"
#include "model/failure.hpp"

namespace tolvane {

// Makes the records of a run's events (docs/data-format.md), one line of JSON
// per event in report order, and hands each to record(). Every record names
// its kind in "record": "run_start", "stage_start", "improvement",
// "stage_end", "run_end".
class RunRecords : public RunObserver {
  public:
    void runStart(const RunStartEvent& event) override;
    void stageStart(int stageSize, std::uint32_t seed) override;
    void improvement(const ImprovementEvent& event) override;
    void stageEnd(const StageOutcome& summary) override;
    void runEnd(const ExperimentResult& result) override;

  protected:
    // Receives each record as one line of JSON, without its line feed.
    virtual void record(const std::string& line) = 0;

  private:
    const ExperimentSettings* settings_ = nullptr; // of the run, from its start
    std::uint32_t stageSeed_ = 0;                  // of the stage whose events come
};

// Writes a run's records as JSON Lines to a log file, appending one object per
// line as the run goes; each line is appended with one write, as report texts
// are, so a run that is stopped leaves the log ending after a whole line. A
// write that fails ends the log (the run goes on); failure() then tells why.
class RunLog final : public RunRecords {
  public:
    explicit RunLog(std::string path) : file_(std::move(path), "log") {}

    // Creates the file if needed and claims it for this run (see
    // AppendFile::claim): fails when it cannot be opened or another run is
    // writing it.
    std::optional<Failure> open();

    // Why the log could not be opened or its last record written; nothing
    // while every record was.
    const std::optional<Failure>& failure() const { return failure_; }

  private:
    void record(const std::string& line) override;

    AppendFile file_;
    std::optional<Failure> failure_;
};

} // namespace tolvane
