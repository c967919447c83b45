// tolvane sweep: one experiment over many seeds, into a JSON Lines file.
#include "api/sweep_request.hpp"
#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/sweep_verbs.hpp"
#include "io/stop_signals.hpp"

namespace tolvane {

namespace {

// Gathers the options into one SweepSettings and hands it to runSweepRequest, which does the
// sweep. Some options are bound straight to its fields; seeds, shard, jobs and the experiment's
// options are kept as texts first and converted in run().
class SweepVerb final : public Verb {
  public:
    explicit SweepVerb(CLI::App& command) : command_(command) {
        command
            .add_option("--seed,--seeds", seedsText_,
                        "Seeds to run: seeds and ranges such as 0-99,500,1000-1099")
            ->type_name("LIST")
            ->required();
        addOutputOption(command, settings_.outPath,
                        "Results file, one record per seed and stage, with the sweep's settings "
                        "record beside it in FILE.sweep.json (for FILE.jsonl); its folder is made "
                        "when missing",
                        "--out")
            ->required();
        addExperimentOptions(command, settings_.experiment, experimentTexts_);
        // The check refuses values outside 1 to 256 during the parse, so run() converts the text
        // without testing it again. default_str only sets what the help shows; it stores nothing
        // in jobsText_.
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
        command
            .add_option("--log", settings_.logPath,
                        "Append the sweep's events to FILE as JSON Lines: its start, each seed "
                        "as it is written (with its report), its end")
            ->type_name("FILE");
        addProgressOptions(command, progress_,
                           "Progress on stderr (the default): seeds done, seeds per second, time "
                           "left");
    }

    // Goes with run(), which installs handlers unless watchStop() has supplied a flag to watch.
    bool handlesStops() const override { return true; }

    // Completes settings_ step by step and starts the sweep only when every check has passed. It
    // overwrites settings_.outPath for standard output, so it is meant to run once for each parsed
    // command line.
    int run(std::FILE* /*out*/, std::FILE* err) override {
        auto seeds = SeedList::parse(seedsText_);
        if (!seeds)
            return verbFailure(err, "sweep", "--seed: " + seeds.failure().message,
                               seeds.failure().status);
        settings_.seeds = std::move(*seeds);
        // Without --shard the settings keep their initial shard.
        if (!shardText_.empty()) {
            auto shard = parseShard(shardText_);
            if (!shard)
                return verbFailure(err, "sweep", "--shard: " + shard.failure().message,
                                   shard.failure().status);
            settings_.shard = *shard;
        }
        // The option is required, so an empty path here was given as such and needs no count. This
        // must come before the branch for standard output, which itself empties the path when
        // records are collected in memory.
        if (settings_.outPath.empty())
            return verbFailure(err, "sweep", "--output: the path is empty", 2);
        // The folder is optional: an empty one is an error only if the option was given, and
        // otherwise means that no reports were asked for.
        if (command_.count("--reports") > 0 && settings_.reportsFolder.empty())
            return verbFailure(err, "sweep", "--reports: the path is empty", 2);
        if (auto problem = emptyPathProblem(command_, "--log", settings_.logPath))
            return verbFailure(err, "sweep", *problem);
        if (settings_.outPath == STANDARD_STREAM) {
            // Records go to the stream; no settings record can go beside it.
            if (settings_.resume)
                return verbFailure(err, "sweep",
                                   "--resume: standard output holds no sweep to continue", 2);
            // With a string from collectInto() the path is left empty and the records go into that
            // string. Otherwise standard output is named by its device path, so it can be used
            // like any other file path.
            settings_.outPath = collected_ != nullptr ? std::string() : "/dev/stdout";
            settings_.settingsBeside = false;
            settings_.collected = collected_;
        }
        // Comes before the series check, which looks at the experiment as the options have left
        // it.
        if (auto problem = readExperimentOptions(command_, experimentTexts_, settings_.experiment))
            return verbFailure(err, "sweep", *problem);
        if (auto problem = checkExperimentSeries(settings_.experiment))
            return verbFailure(err, "sweep", *problem);
        // An empty text means the option was not given and leaves the initial number of jobs.
        // Otherwise the parse has already limited it: "8" becomes 8, while "300" never gets here.
        if (!jobsText_.empty()) settings_.jobs = static_cast<int>(wholeNumber(jobsText_));

        // Ctrl-C, SIGTERM and SIGHUP end the sweep between attempts: the seeds
        // under way are dropped, the file keeps whole seeds, --resume goes on.
        if (stop_ == nullptr) {
            // Changes signal handling for the whole process, so it is done only when no caller
            // watches for stops itself.
            installStopHandlers();
            settings_.stopSignal = &stopSignal();
        } else {
            // The flag still belongs to the caller and must stay valid until the sweep has
            // returned.
            settings_.stopSignal = stop_;
        }
        // A null stream stands for no progress. Failures are still reported on `err` either way.
        std::FILE* progress = showProgress(command_, progress_, true) ? err : nullptr;
        const SweepResult result = runSweepRequest(settings_, progress);
        // The failure carries the exit status, so the sweep's own status reaches the caller
        // unchanged.
        if (result.failure) return verbFailure(err, "sweep", *result.failure);
        return 0;
    }

  private:
    CLI::App& command_;
    // Filled in two stages, by the parse and then by run(); complete only when runSweepRequest is
    // called.
    SweepSettings settings_;
    ExperimentOptionTexts experimentTexts_;
    std::string seedsText_;
    std::string shardText_;
    std::string jobsText_;
    ProgressChoice progress_;
};

} // namespace

// The verb refers to the command during run(), so the command must live at least as long.
std::unique_ptr<Verb> makeSweepVerb(CLI::App& command) {
    return std::make_unique<SweepVerb>(command);
}

} // namespace tolvane
