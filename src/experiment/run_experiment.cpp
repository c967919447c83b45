/*
 * Runs an experiment's stages on a pool of threads and gathers what became of them. A worker turns
 * a task number into a stage index, searches that stage through runStage(), then hands the outcome
 * to the progress display and to the report writer. The writer holds the pool's stop source, so a
 * failed write ends the stages still running, while the progress lines read the status slots that
 * the workers fill. The result is taken from the writer after the pool has joined its threads, and
 * describeStop() can put a stopped result into words.
 */
#include "experiment/run_experiment.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "experiment/progress.hpp"
#include "io/stop_signals.hpp"
#include "model/stage.hpp"

namespace tolvane {

const char* seedSourceName(SeedSource source) {
    switch (source) {
    case SeedSource::OneSeed:
        return "seed";
    case SeedSource::PerStage:
        return "per-stage";
    case SeedSource::Clock:
        break;
    }
    return "clock";
}

// Tests in the same order as stageSeed(), so that the source named is the one used. The optional
// is tested, not its value: a given seed of 0 still counts as OneSeed.
SeedSource seedSourceOf(const RunOptions& options) {
    if (!options.stageSeeds.empty()) return SeedSource::PerStage;
    return options.seed ? SeedSource::OneSeed : SeedSource::Clock;
}

// `index` must be below the size of a non-empty stageSeeds, as the access is unchecked. Without
// given seeds each call reads the clock, so call it once per stage and pass the value on.
std::uint32_t stageSeed(const RunOptions& options, int index) {
    if (!options.stageSeeds.empty()) return options.stageSeeds[static_cast<std::size_t>(index)];
    return options.seed ? *options.seed : clockSeed();
}

StageOutcome runStage(StageSearch& stage, int index, std::uint32_t seed, ReportWriter& writer,
                      const std::stop_token& stop, WorkerStatus* status) {
    const int size = Stage::at(index).size;
    writer.stageStarting(size, seed);
    if (status != nullptr) {
        status->seed.store(seed);
        status->stageSize.store(size);
        // Stored last: a reader that sees this store also sees the seed and size stored before it.
        status->busy.store(true);
    }
    stage.showProgressIn(status != nullptr ? &status->progress : nullptr);
    const StageOutcome summary = stage.run(size, seed, writer, stop);
    // Cleared before the caller adds the stage to the finished work, so that its attempts are not
    // counted both as running and as done.
    if (status != nullptr) status->busy.store(false);
    return summary;
}

namespace {

using Clock = std::chrono::steady_clock;

// The progress of one run: a line that stays for each stage as it reaches the
// report; on a terminal also a live line for the run and one for each stage
// running. Time left is estimated from the work done so far, an attempt
// counted in proportion to its stage's size, as larger programs take longer.
class RunProgress final : public RunObserver {
  public:
    // Adds up the work of the complete run: 3 stages of sizes 5, 10 and 15 with 100 attempts each
    // give 500 + 1000 + 1500 = 3000 units.
    RunProgress(const ExperimentSettings& settings, ProgressLines& lines, const WorkerPool& pool)
        : settings_(settings), lines_(lines), pool_(pool), started_(Clock::now()) {
        for (int k = 1; k <= settings.stages; ++k)
            totalUnits_ += units(Stage::at(k - 1).size, settings.attemptsPerStage);
    }

    // A stage has ended (it may still be held back from the report).
    void stageDone(const StageOutcome& s) {
        // Workers call this while the calling thread may be redrawing, hence the lock.
        std::lock_guard lock(mutex_);
        // A stage that reached its target score is done with fewer attempts.
        const bool complete = s.attempts == settings_.attemptsPerStage || s.reachedStopAt;
        // A stage that reached its target counts in full, or the total could never be reached:
        // size 10 done after 40 of 100 attempts adds 1000 units, not 400. A stage cut short by a
        // stop adds just the attempts it made.
        doneUnits_ += units(s.stageSize, complete ? settings_.attemptsPerStage : s.attempts);
        if (complete) ++doneStages_;
        best_ = std::min(best_, s.bestScore);
    }

    void stageEnd(const StageOutcome& s) override {
        // A stage too short for the clock to measure shows a rate of 0 instead of dividing by
        // zero.
        const double rate = s.seconds > 0.0 ? s.attempts / s.seconds : 0.0;
        char text[320];
        (void)std::snprintf(text, sizeof text,
                            "tolvane: stage %d (%d of %d): best score %f at attempt %d, %d "
                            "improvement%s, %.3f s, %.0f attempts/s, seed %u; %s",
                            s.stageSize, Stage::ofSize(s.stageSize).index + 1, settings_.stages,
                            static_cast<double>(s.bestScore), s.bestAttempt, s.improvements,
                            s.improvements == 1 ? "" : "s", s.seconds, rate,
                            static_cast<unsigned>(s.seed), timesText().c_str());
        lines_.keep(text);
    }

    // Redraws the live lines, on a terminal.
    void tick() {
        if (!lines_.live()) return;
        std::vector<std::string> lines;
        float best = INITIAL_BEST_SCORE;
        {
            std::lock_guard lock(mutex_);
            best = best_;
        }
        std::vector<std::pair<int, std::string>> stages;
        for (int w = 0; w < pool_.threads(); ++w) {
            const WorkerStatus& status = pool_.status(w);
            // An idle worker's slot still holds the values of its last stage.
            if (!status.busy.load()) continue;
            const int size = status.stageSize.load();
            const float stageBest = status.progress.bestScore.load();
            // Lower is better, and a running stage's score counts before the stage has ended.
            best = std::min(best, stageBest);
            char text[200];
            (void)std::snprintf(
                text, sizeof text, "  stage %d (%d of %d): attempt %d of %d, best %f", size,
                Stage::ofSize(size).index + 1, settings_.stages, status.progress.attempt.load(),
                settings_.attemptsPerStage, static_cast<double>(stageBest));
            stages.emplace_back(size, text);
        }
        // Orders the lines by stage size, whichever worker runs which stage.
        std::sort(stages.begin(), stages.end());
        char text[200];
        int done = 0;
        {
            std::lock_guard lock(mutex_);
            done = doneStages_;
        }
        (void)std::snprintf(text, sizeof text, "tolvane: %d of %d stages done, %s, best %f", done,
                            settings_.stages, timesText().c_str(), static_cast<double>(best));
        lines.emplace_back(text);
        for (auto& stage : stages)
            lines.push_back(std::move(stage.second));
        lines_.show(lines);
    }

  private:
    // Multiplies as double, since a large attempt count times the size could overflow an int.
    static double units(int stageSize, std::int32_t attempts) {
        return static_cast<double>(attempts) * stageSize;
    }

    // "12s elapsed, about 1m05s left"
    std::string timesText() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        double done = 0.0;
        {
            // Read before the running stages: a stage that ends in between is missed for one
            // redraw, where the other order could count it twice. The lock is taken here, so
            // callers must not hold mutex_.
            std::lock_guard lock(mutex_);
            done = doneUnits_;
        }
        for (int w = 0; w < pool_.threads(); ++w) {
            const WorkerStatus& status = pool_.status(w);
            if (status.busy.load())
                done += units(status.stageSize.load(), status.progress.attempt.load());
        }
        return durationText(seconds) + " elapsed, " + timeLeftText(done, totalUnits_, seconds);
    }

    const ExperimentSettings& settings_;
    ProgressLines& lines_;
    const WorkerPool& pool_;
    const Clock::time_point started_;
    double totalUnits_ = 0.0;
    // Guards the three fields below; mutable so that the const timesText() can lock it.
    mutable std::mutex mutex_;
    double doneUnits_ = 0.0; // of the stages that have ended
    int doneStages_ = 0;
    float best_ = INITIAL_BEST_SCORE;
};

// How often the live lines are redrawn.
constexpr std::chrono::milliseconds LIVE_INTERVAL{250};

} // namespace

ExperimentResult runExperiment(const ExperimentSettings& settings, const RunOptions& options,
                               std::FILE* progressStream, RunObserver* observer,
                               const std::atomic<int>* stopSignal) {
    ExperimentResult result;
    const int stages = settings.stages;
    // No more threads than stages: 8 jobs for 3 stages give 3 threads, and 0 jobs give 1. There
    // must be at least one stage, as std::clamp needs its upper bound not below its lower.
    const int threads = std::clamp(options.jobs, 1, stages);
    WorkerPool pool(threads, stopSignal);
    ProgressLines lines(progressStream);
    // Declared after what it refers to and before the writer, which keeps a pointer to it.
    RunProgress progress(settings, lines, pool);
    std::vector<RunObserver*> observers;
    if (lines.shown()) observers.push_back(&progress);
    if (observer != nullptr) observers.push_back(observer);
    ReportWriter writer(settings, options.reportPath, pool.stopSource(), observers, stopSignal);
    if (observer != nullptr)
        observer->runStart(
            {settings, options, seedSourceOf(options), std::chrono::system_clock::now()});
    // A stop that came before the start writes nothing at all.
    const bool stoppedEarly = stopSignal != nullptr && stopSignal->load() != 0;
    // Keeps the failure and tests it in one step. No stage runs after a failed start, yet the
    // observer still gets the runEnd that matches its runStart.
    if (!stoppedEarly && (result.failure = writer.start())) {
        if (observer != nullptr) observer->runEnd(result);
        return result;
    }
    const TargetSeries series = parseTargetSeries(settings);
    // One StageSearch per thread, made on it: each is large.
    std::vector<std::unique_ptr<StageSearch>> stageRuns(static_cast<std::size_t>(threads));
    pool.run(
        static_cast<std::uint64_t>(stages),
        [&](int worker) {
            // Each worker fills its own slot of a vector already at full size, so no lock is
            // needed.
            auto& made = stageRuns[static_cast<std::size_t>(worker)];
            made = std::make_unique<StageSearch>(settings, series);
            StageSearch* stage = made.get();
            // `worker` and `stage` are captured by value because they end when this outer call
            // returns; the rest outlives the pool's run. With 4 stages on 2 threads, tasks 0, 1,
            // 2, 3 become indexes 3, 2, 1, 0.
            return [&, worker, stage](std::uint64_t task, const std::stop_token& stop) {
                // On several threads the largest stages take longest, so they start first.
                const int index =
                    threads == 1 ? static_cast<int>(task) : stages - 1 - static_cast<int>(task);
                const StageOutcome summary = runStage(*stage, index, stageSeed(options, index),
                                                      writer, stop, &pool.status(worker));
                // Comes before finish(), which may report the stage's end at once: the time left
                // in that line then already counts this stage.
                progress.stageDone(summary);
                writer.finish(summary);
            };
        },
        LIVE_INTERVAL, [&] { progress.tick(); });
    lines.clear();
    result.stages = writer.summaries();
    result.failure = writer.failure();
    const int signal = stopSignal != nullptr ? stopSignal->load() : 0;
    if (signal != 0) {
        const ReportStop place = writer.stopPlace();
        result.stoppedStage = place.stage;
        result.stoppedAttempt = place.attempt;
        result.heldBackStages = place.heldBack;
        // A signal that came once the report was complete leaves stoppedStage at 0, and the run
        // counts as complete.
        if (result.stoppedStage != 0) result.stopSignal = signal;
    }
    if (observer != nullptr) observer->runEnd(result);
    return result;
}

// Meant for a result whose stopSignal is set.
std::string describeStop(const ExperimentResult& result, const ExperimentSettings& settings) {
    auto sizes = [](const std::vector<int>& stages) {
        std::string text;
        for (std::size_t i = 0; i < stages.size(); ++i) {
            // The last item is joined by "and": 15, 20 and 25 become "15, 20 and 25", and a single
            // size stands alone.
            if (i > 0) text += i + 1 == stages.size() ? " and " : ", ";
            text += std::to_string(stages[i]);
        }
        return text;
    };
    std::string line = "stopped by " + signalName(result.stopSignal) + " at stage " +
                       std::to_string(result.stoppedStage) + ", ";
    const std::string attempts =
        std::to_string(result.stoppedAttempt) + " of " + std::to_string(settings.attemptsPerStage);
    // With 100 attempts per stage, 0 gives "before its first attempt", 40 gives "attempt 40 of
    // 100", and 100 means the search was through but its text had not all reached the report.
    if (result.stoppedAttempt == 0)
        line += "before its first attempt";
    else if (result.stoppedAttempt >= settings.attemptsPerStage)
        line += "after its last attempt (" + attempts + "), before the stage was written";
    else
        line += "attempt " + attempts;
    if (!result.heldBackStages.empty()) {
        // Picks singular or plural for both the noun and the pronoun: "stage 15 ... before it",
        // "stages 15 and 20 ... before them".
        const bool one = result.heldBackStages.size() == 1;
        line += "; stage" + std::string(one ? " " : "s ") + sizes(result.heldBackStages) +
                " had finished but could not be written, as stage " +
                std::to_string(result.stoppedStage) + " before " + (one ? "it" : "them") +
                " was not written in full";
    }
    return line;
}

} // namespace tolvane
