// tolvane sweep: one experiment over many seeds, into a JSON Lines file.
#include <unistd.h>

#include "cli/command_line.hpp"
#include "cli/sweep_verbs.hpp"
#include "io/stop_signals.hpp"
#include "sweep/sweep.hpp"

namespace tolvane {

namespace {

class SweepVerb final : public Verb {
  public:
    explicit SweepVerb(CLI::App& command) : command_(command) {
        command
            .add_option("--seeds", seedsText_,
                        "Seeds to run: seeds and ranges such as 0-99,500,1000-1099")
            ->type_name("LIST")
            ->required();
        command
            .add_option("--out", settings_.outPath,
                        "Results file: a sweep record, then one record per seed and stage")
            ->type_name("FILE")
            ->required();
        addExperimentOptions(command, settings_.experiment, experimentTexts_);
        command.add_option("--jobs", jobsText_, "Seeds run at once, one whole seed per thread")
            ->type_name("N")
            ->check(wholeNumberIn(1, 256))
            ->default_str("1");
        command
            .add_option("--shard", shardText_,
                        "Run only the K-th of N equal shares of the seeds (K from 0)")
            ->type_name("K/N");
        command.add_flag("--resume", settings_.resume,
                         "Continue the sweep in --out, skipping the seeds it holds whole");
        command
            .add_option("--reports", settings_.reportsFolder,
                        "Keep each seed's report, as tolvane --seed S writes it, in "
                        "FOLDER/seed-S.txt")
            ->type_name("FOLDER");
        command.add_flag("--quiet", quiet_, "No progress on stderr");
    }

    int run(std::FILE* /*out*/, std::FILE* err) override {
        std::string error;
        auto seeds = SeedList::parse(seedsText_, error);
        if (!seeds) return verbFailure(err, "sweep", "--seeds: " + error, 2);
        settings_.seeds = std::move(*seeds);
        if (!shardText_.empty()) {
            auto shard = parseShard(shardText_, error);
            if (!shard) return verbFailure(err, "sweep", "--shard: " + error, 2);
            settings_.shard = *shard;
        }
        if (settings_.outPath.empty())
            return verbFailure(err, "sweep", "--out: the path is empty", 2);
        if (command_.count("--reports") > 0 && settings_.reportsFolder.empty())
            return verbFailure(err, "sweep", "--reports: the path is empty", 2);
        if (auto problem = readExperimentOptions(command_, experimentTexts_, settings_.experiment))
            return verbFailure(err, "sweep", *problem, 2);
        if (auto problem = checkExperimentSeries(settings_.experiment))
            return verbFailure(err, "sweep", *problem, 2);
        if (!jobsText_.empty()) settings_.jobs = static_cast<int>(wholeNumber(jobsText_));

        // Ctrl-C, SIGTERM and SIGHUP end the sweep between attempts: the seeds
        // under way are dropped, the file keeps whole seeds, --resume goes on.
        if (stop_ == nullptr) {
            installStopHandlers();
            settings_.stopSignal = &stopSignal();
        } else {
            settings_.stopSignal = stop_;
        }
        std::FILE* progress = quiet_ ? nullptr : err;
        const SweepResult result = runSweep(settings_, progress);
        if (result.exitCode != 0) return verbFailure(err, "sweep", result.error, result.exitCode);
        return 0;
    }

  private:
    CLI::App& command_;
    SweepSettings settings_;
    ExperimentOptionTexts experimentTexts_;
    std::string seedsText_;
    std::string shardText_;
    std::string jobsText_;
    bool quiet_ = false;
};

} // namespace

std::unique_ptr<Verb> makeSweepVerb(CLI::App& command) {
    return std::make_unique<SweepVerb>(command);
}

} // namespace tolvane
