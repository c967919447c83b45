// tolvane sweep-summary: what the seeds of a sweep found, per stage size.
#include <vector>

#include "cli/sweep_verbs.hpp"
#include "sweep/sweep_file.hpp"
#include "sweep/sweep_summary.hpp"

namespace tolvane {

namespace {

class SweepSummaryVerb final : public Verb {
  public:
    explicit SweepSummaryVerb(CLI::App& command) {
        command
            .add_option("FILE", paths_,
                        "Results files of one sweep, such as its shards; each seed once")
            ->required();
        command
            .add_option("--below", belowText_,
                        "Also give the share of seeds scoring below each of these numbers")
            ->type_name("LIST");
        command.add_flag("--csv", csv_, "CSV (RFC 4180) instead of a table");
    }

    int run(std::FILE* out, std::FILE* err) override {
        std::string error;
        std::vector<double> thresholds;
        if (!belowText_.empty() && !parseThresholds(belowText_, thresholds, error))
            return verbFailure(err, "sweep-summary", "--below: " + error, 2);
        std::vector<SweepFile> files(paths_.size());
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            if (!readSweepFile(paths_[i], files[i], error))
                return verbFailure(err, "sweep-summary", error, 2);
            if (files[i].tailLine != 0)
                (void)std::fprintf(err,
                                   "tolvane: sweep-summary: %s: line %d: an incomplete seed at the "
                                   "end is left out (tolvane sweep --resume completes it)\n",
                                   paths_[i].c_str(), files[i].tailLine);
        }
        SweepSummary summary;
        if (!summarizeSweep(files, thresholds, summary, error))
            return verbFailure(err, "sweep-summary", error, 2);
        if (!writeOutput(out, csv_ ? summaryCsv(summary) : summaryTable(summary)))
            return verbFailure(err, "sweep-summary", "cannot write to standard output", 1);
        return 0;
    }

  private:
    std::vector<std::string> paths_;
    std::string belowText_;
    bool csv_ = false;
};

} // namespace

std::unique_ptr<Verb> makeSweepSummaryVerb(CLI::App& command) {
    return std::make_unique<SweepSummaryVerb>(command);
}

} // namespace tolvane
