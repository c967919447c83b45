// tolvane sweep-summary: what the seeds of a sweep found, per stage size.
#include <vector>

#include "cli/sweep_verbs.hpp"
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
        SweepSummary summary;
        if (!summarizeSweepFiles(paths_, thresholds, summary, error, err))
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
