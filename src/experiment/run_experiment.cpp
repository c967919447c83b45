#include "experiment/run_experiment.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "experiment/report_text.hpp"
#include "io/stop_signals.hpp"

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

SeedSource seedSourceOf(const RunOptions& options) {
    if (!options.stageSeeds.empty()) return SeedSource::PerStage;
    return options.seed ? SeedSource::OneSeed : SeedSource::Clock;
}

std::uint32_t stageSeed(const RunOptions& options, int index) {
    if (!options.stageSeeds.empty()) return options.stageSeeds[static_cast<std::size_t>(index)];
    return options.seed ? *options.seed : clockSeed();
}

namespace {

// A report entry of a later stage, held back until every earlier stage is
// complete; with an observer, also what its improvement event needs.
struct HeldEntry {
    std::string text;
    std::int32_t attempt = 0;
    float score = 0.0f;
    std::vector<Instruction> instructions;
    std::string listing;
};

// Writes the report in stage order while stages may finish in any order: the
// earliest unfinished stage writes its entries straight to the file, later
// ones keep theirs until every earlier stage is complete. The observer hears
// of each stage when its entries reach the file. Once a stop signal has come
// nothing more is written: the report stays in stage order, and the finished
// stages that were still held back are named in the result.
class OrderedReport final : public ImprovementSink {
  public:
    OrderedReport(const ExperimentSettings& settings, const RunOptions& options,
                  std::FILE* progress, RunObserver* observer, const std::atomic<int>* stopSignal)
        : file_(options.reportPath, "report", stopSignal), progress_(progress), observer_(observer),
          stopSignal_(stopSignal), pending_(static_cast<std::size_t>(settings.stages)),
          started_(static_cast<std::size_t>(settings.stages)),
          seeds_(static_cast<std::size_t>(settings.stages)),
          finished_(static_cast<std::size_t>(settings.stages)),
          summaries_(static_cast<std::size_t>(settings.stages)),
          live_(progress != nullptr && ::isatty(::fileno(progress)) == 1),
          liveAttempts_(live_ ? static_cast<std::size_t>(settings.stages) : 0),
          liveBest_(static_cast<std::size_t>(settings.stages), INITIAL_BEST_SCORE),
          liveStart_(static_cast<std::size_t>(settings.stages)),
          attemptsPerStage_(settings.attemptsPerStage) {}

    bool start(const ExperimentSettings& settings) {
        std::lock_guard lock(mutex_);
        return check(file_.writeReportHeader(settings)) && check(file_.writeStageSeparator());
    }

    // Notes that the stage of `stageSize` starts with `seed`.
    void stageStarting(int stageSize, std::uint32_t seed) {
        const std::size_t stage = stageIndex(stageSize);
        std::lock_guard lock(mutex_);
        started_[stage] = true;
        seeds_[stage] = seed;
        liveStart_[stage] = std::chrono::steady_clock::now();
        if (stage == current_ && observer_ != nullptr) observer_->stageStart(stageSize, seed);
    }

    bool improvement(int stageSize, int attempt, float score, const char* listing) override {
        return improvedProgram(stageSize, attempt, score, {}, listing);
    }

    bool improvedProgram(int stageSize, int attempt, float score,
                         std::span<const Instruction> instructions, const char* listing) override {
        char text[ENTRY_TEXT_SIZE];
        const std::size_t length =
            formatImprovementEntry(stageSize, attempt, score, listing, text, sizeof text);
        const std::size_t stage = stageIndex(stageSize);
        std::lock_guard lock(mutex_);
        if (failed_.load()) return false;
        liveBest_[stage] = score;
        if (stage == current_) {
            if (!check(file_.append(text, length))) return false;
            if (observer_ != nullptr)
                observer_->improvement({stageSize, attempt, score, instructions, listing});
            return true;
        }
        HeldEntry& held = pending_[stage].emplace_back();
        held.text.assign(text, length);
        if (observer_ != nullptr) {
            held.attempt = attempt;
            held.score = score;
            held.instructions.assign(instructions.begin(), instructions.end());
            held.listing = listing;
        }
        return true;
    }

    // Records a stage's end. A complete stage is marked finished, and
    // everything that may now follow is written.
    bool finish(const StageSummary& summary) {
        const std::size_t stage = stageIndex(summary.stageSize);
        std::lock_guard lock(mutex_);
        summaries_[stage] = summary;
        if (summary.attempts < attemptsPerStage_ && !summary.reachedStopAt) return !failed_.load();
        finished_[stage] = true;
        while (!failed_.load() && !stopRequested() && current_ < finished_.size() &&
               finished_[current_]) {
            printProgress(summaries_[current_]);
            if (observer_ != nullptr) observer_->stageEnd(summaries_[current_]);
            ++current_;
            if (!check(file_.writeStageSeparator())) break;
            if (current_ < pending_.size() && started_[current_]) {
                const int size = static_cast<int>(current_ + 1) * STAGE_SIZE_STEP;
                if (observer_ != nullptr) observer_->stageStart(size, seeds_[current_]);
                // Held-back entries go out one write each, like those written at once.
                for (const HeldEntry& entry : pending_[current_]) {
                    if (!check(file_.append(entry.text.data(), entry.text.size()))) break;
                    if (observer_ != nullptr)
                        observer_->improvement({size, entry.attempt, entry.score,
                                                entry.instructions, entry.listing.c_str()});
                }
                std::vector<HeldEntry>().swap(pending_[current_]);
            }
        }
        return !failed_.load();
    }

    // Whether the run should stop: a write failed or a stop signal came.
    bool halted() const { return failed_.load() || stopRequested(); }
    const std::atomic<bool>& failed() const { return failed_; }
    std::string error() const { return file_.error(); }
    std::vector<StageSummary> summaries() const { return summaries_; }

    // Fills in where the report stops, when the run did not complete.
    void describeStop(ExperimentResult& result) const {
        if (current_ >= finished_.size()) return;
        result.stoppedStage = static_cast<int>(current_ + 1) * STAGE_SIZE_STEP;
        result.stoppedAttempt = summaries_[current_].attempts;
        for (std::size_t stage = current_ + 1; stage < finished_.size(); ++stage)
            if (finished_[stage])
                result.heldBackStages.push_back(static_cast<int>(stage + 1) * STAGE_SIZE_STEP);
    }

    // Whether progress goes to a terminal, which then also shows a line for
    // the running stage that is rewritten in place.
    bool live() const { return live_; }

    // Where the stage of `stageSize` leaves its attempt number for that line.
    std::atomic<std::int32_t>* attemptCounter(int stageSize) {
        return live_ ? &liveAttempts_[stageIndex(stageSize)] : nullptr;
    }

    // Rewrites the line of the running stage: the earliest unfinished one.
    void printLive() {
        std::lock_guard lock(mutex_);
        if (!live_ || failed_.load() || current_ >= started_.size() || !started_[current_]) return;
        const std::int32_t attempt = liveAttempts_[current_].load(std::memory_order_relaxed);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - liveStart_[current_])
                .count();
        (void)std::fprintf(progress_,
                           "\r\x1b[Ktolvane: stage %d: attempt %d of %d, best score %f, "
                           "%.0f attempts/s",
                           static_cast<int>(current_ + 1) * STAGE_SIZE_STEP, attempt,
                           attemptsPerStage_, static_cast<double>(liveBest_[current_]),
                           seconds > 0.0 ? attempt / seconds : 0.0);
        (void)std::fflush(progress_);
        liveShown_ = true;
    }

    // Clears the line of the running stage.
    void endLive() {
        std::lock_guard lock(mutex_);
        clearLive();
    }

  private:
    static std::size_t stageIndex(int stageSize) {
        return static_cast<std::size_t>(stageSize / STAGE_SIZE_STEP - 1);
    }

    bool stopRequested() const {
        return stopSignal_ != nullptr && stopSignal_->load(std::memory_order_relaxed) != 0;
    }

    // A write given up for a stop signal (while waiting for the lock) is no failure.
    bool check(bool written) {
        if (!written && !file_.stopped()) failed_.store(true);
        return written;
    }

    void printProgress(const StageSummary& s) {
        if (progress_ == nullptr) return;
        clearLive();
        const double rate = s.seconds > 0.0 ? s.attempts / s.seconds : 0.0;
        // Progress is a courtesy: a failing stderr does not stop the experiment.
        (void)std::fprintf(progress_,
                           "tolvane: stage %d: best score %f at attempt %d, %d improvement%s, "
                           "%.3f s, %.0f attempts/s, seed %u\n",
                           s.stageSize, static_cast<double>(s.bestScore), s.lastImprovementAttempt,
                           s.improvements, s.improvements == 1 ? "" : "s", s.seconds, rate,
                           static_cast<unsigned>(s.seed));
        (void)std::fflush(progress_);
    }

    void clearLive() {
        if (!liveShown_) return;
        (void)std::fputs("\r\x1b[K", progress_);
        (void)std::fflush(progress_);
        liveShown_ = false;
    }

    std::mutex mutex_;
    ReportFile file_;
    std::FILE* progress_;
    RunObserver* observer_;
    const std::atomic<int>* stopSignal_;
    std::vector<std::vector<HeldEntry>> pending_; // entries held back, per stage
    std::vector<bool> started_;
    std::vector<std::uint32_t> seeds_;
    std::vector<bool> finished_;
    std::vector<StageSummary> summaries_;
    std::size_t current_ = 0; // the stage whose entries go straight to the file
    std::atomic<bool> failed_{false};
    bool live_;
    bool liveShown_ = false;
    std::vector<std::atomic<std::int32_t>> liveAttempts_; // per stage, when live
    std::vector<float> liveBest_;                         // best score so far, per stage
    std::vector<std::chrono::steady_clock::time_point> liveStart_;
    std::int32_t attemptsPerStage_;
};

// Rewrites the progress line of the running stage a few times a second while
// it lives, when progress goes to a terminal.
class LiveProgress {
  public:
    explicit LiveProgress(OrderedReport& report) : report_(report) {
        if (report_.live()) ticker_ = std::thread([this] { tick(); });
    }
    LiveProgress(const LiveProgress&) = delete;
    LiveProgress& operator=(const LiveProgress&) = delete;
    ~LiveProgress() {
        if (!ticker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        ticker_.join();
        report_.endLive();
    }

  private:
    void tick() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; }))
            report_.printLive();
    }

    OrderedReport& report_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread ticker_;
};

// Runs stage `index` on `stage`, telling the report first of its seed.
void runStage(StageRun& stage, int index, const RunOptions& options, OrderedReport& report,
              const std::atomic<int>* stopSignal) {
    const int size = (index + 1) * STAGE_SIZE_STEP;
    const std::uint32_t seed = stageSeed(options, index);
    report.stageStarting(size, seed);
    stage.showAttemptsIn(report.attemptCounter(size));
    report.finish(stage.run(size, seed, report, &report.failed(), stopSignal));
}

// Runs every stage, on up to options.jobs threads.
void runStages(const ExperimentSettings& settings, const RunOptions& options,
               const TargetSeries& series, OrderedReport& report,
               const std::atomic<int>* stopSignal) {
    const LiveProgress live(report);
    const int stages = settings.stages;
    const int threads = std::clamp(options.jobs, 1, stages);
    if (threads == 1) {
        StageRun stage(settings, series);
        for (int i = 0; i < stages && !report.halted(); ++i)
            runStage(stage, i, options, report, stopSignal);
    } else {
        // The largest stages take longest, so they start first.
        std::atomic<int> nextStage{stages - 1};
        std::vector<std::thread> workers;
        workers.reserve(static_cast<std::size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                StageRun stage(settings, series);
                for (int i = nextStage--; i >= 0 && !report.halted(); i = nextStage--)
                    runStage(stage, i, options, report, stopSignal);
            });
        }
        for (auto& worker : workers)
            worker.join();
    }
}

} // namespace

ExperimentResult runExperiment(const ExperimentSettings& settings, const RunOptions& options,
                               std::FILE* progress, RunObserver* observer,
                               const std::atomic<int>* stopSignal) {
    ExperimentResult result;
    OrderedReport report(settings, options, progress, observer, stopSignal);
    if (observer != nullptr)
        observer->runStart(
            {settings, options, seedSourceOf(options), std::chrono::system_clock::now()});
    // A stop that came before the start writes nothing at all.
    const bool stoppedEarly = stopSignal != nullptr && stopSignal->load() != 0;
    if (!stoppedEarly && !report.start(settings) && report.failed().load()) {
        result.ok = false;
        result.error = report.error();
        if (observer != nullptr) observer->runEnd(result);
        return result;
    }
    const TargetSeries series = parseTargetSeries(settings);
    runStages(settings, options, series, report, stopSignal);
    result.stages = report.summaries();
    if (report.failed().load()) {
        result.ok = false;
        result.error = report.error();
    }
    const int signal = stopSignal != nullptr ? stopSignal->load() : 0;
    if (signal != 0) {
        report.describeStop(result);
        if (result.stoppedStage != 0) result.stopSignal = signal;
    }
    if (observer != nullptr) observer->runEnd(result);
    return result;
}

std::string describeStop(const ExperimentResult& result, const ExperimentSettings& settings) {
    auto sizes = [](const std::vector<int>& stages) {
        std::string text;
        for (std::size_t i = 0; i < stages.size(); ++i) {
            if (i > 0) text += i + 1 == stages.size() ? " and " : ", ";
            text += std::to_string(stages[i]);
        }
        return text;
    };
    std::string line = "stopped by " + signalName(result.stopSignal) + " at stage " +
                       std::to_string(result.stoppedStage) + ", ";
    line += result.stoppedAttempt == 0 ? std::string("before its first attempt")
                                       : "attempt " + std::to_string(result.stoppedAttempt) +
                                             " of " + std::to_string(settings.attemptsPerStage);
    if (!result.heldBackStages.empty()) {
        const bool one = result.heldBackStages.size() == 1;
        line += "; stage" + std::string(one ? " " : "s ") + sizes(result.heldBackStages) +
                " had finished but could not be written, as stage " +
                std::to_string(result.stoppedStage) + " before " + (one ? "it" : "them") +
                " had not";
    }
    return line;
}

} // namespace tolvane
