#pragma once

#include <string>

#include "experiment/run_observer.hpp"
#include "io/append_file.hpp"

namespace tolvane {

// Writes a run's events as JSON Lines to a log file, appending one object per
// line as the run goes; each line is appended with one write, as report texts
// are, so a run that is stopped leaves the log ending after a whole line. Every
// object names its kind in "record": "run_start", "stage_start",
// "improvement", "stage_end", "run_end" (docs/data-format.md). A write that fails ends the log (the
// run goes on); error() then tells why.
class RunLog final : public RunObserver {
  public:
    explicit RunLog(std::string path) : file_(std::move(path), "log") {}

    // Creates the file if needed and claims it for this run (see
    // AppendFile::claim): false, with error(), when it cannot be opened or
    // another run is writing it.
    bool open();

    void runStart(const RunStartEvent& event) override;
    void stageStart(int stageSize, std::uint32_t seed) override;
    void improvement(const ImprovementEvent& event) override;
    void stageEnd(const StageSummary& summary) override;
    void runEnd(const ExperimentResult& result) override;

    bool failed() const { return failed_; }
    const std::string& error() const { return file_.error(); }

  private:
    void write(const std::string& line);

    AppendFile file_;
    bool failed_ = false;
    const ExperimentSettings* settings_ = nullptr; // of the run, from its start
    std::uint32_t stageSeed_ = 0;                  // of the stage whose events come
};

} // namespace tolvane
