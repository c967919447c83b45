#include "sweep/sweep.hpp"
#include "model/stage.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "experiment/progress.hpp"
#include "experiment/run_experiment.hpp"
#include "experiment/version.hpp"
#include "io/file_identity.hpp"
#include "io/file_system.hpp"
#include "io/printable.hpp"
#include "io/stop_signals.hpp"
#include "records/sweep_file.hpp"
#include "records/sweep_log.hpp"

namespace tolvane {

namespace {

// Keeps each stage's improvements as [attempt, score] pairs, as the report
// writer passes them on.
class TrajectoryKeeper final : public RunObserver {
  public:
    explicit TrajectoryKeeper(StageRecord* records) : records_(records) {}
    void stageStart(int stageSize, std::uint32_t /*seed*/) override {
        current_ = &records_[Stage::ofSize(stageSize).index];
        current_->trajectory.clear();
    }
    void improvement(const ImprovementEvent& event) override {
        current_->trajectory.push_back(Improvement{event.attempt, event.score});
    }

  private:
    StageRecord* records_;
    StageRecord* current_ = nullptr;
};

} // namespace

SeedRunner::SeedRunner(const ExperimentSettings& settings, const TargetSeries& series)
    : settings_(settings), stage_(settings, series), scratch_(std::make_unique<Program>()) {}

Result<SeedRunner::End> SeedRunner::run(std::uint32_t seed, const std::string& reportPath,
                                        StageRecord* records, const std::stop_source& stop,
                                        WorkerStatus* status) {
    // The same texts in the same order as the experiment on one thread.
    TrajectoryKeeper trajectories(records);
    ReportWriter writer(settings_, reportPath, stop, {&trajectories});
    if (auto failure = writer.start()) return *failure;
    for (int i = 0; i < settings_.stages; ++i) {
        const StageOutcome outcome = runStage(stage_, i, seed, writer, stop.get_token(), status);
        if (!writer.failure() && stop.stop_requested()) return End::Stopped;
        writer.finish(outcome);
        if (auto failure = writer.failure()) return *failure;
        StageRecord& record = records[i];
        record.outcome = outcome;
        const BestCopy& best = stage_.best();
        record.instructions.assign(best.instructions.begin() + 1,
                                   best.instructions.begin() + 1 + best.count);
        best.restore(*scratch_);
        scratch_->writeListing(listing_, sizeof listing_);
        record.listing = listing_;
    }
    return End::Done;
}

namespace {

using Clock = std::chrono::steady_clock;

// The progress of a sweep: on a terminal a live line for the sweep (seeds
// done, elapsed, time left, best score) and one for each seed running (its
// stage and attempt), a few times a second; elsewhere the sweep's line every
// few seconds. A last line gives the totals.
class SweepProgress {
  public:
    SweepProgress(const ExperimentSettings& settings, std::FILE* stream, const WorkerPool& pool,
                  std::uint64_t total, std::uint64_t skipped)
        : settings_(settings), lines_(stream), pool_(pool), total_(total), skipped_(skipped),
          started_(Clock::now()) {}

    std::chrono::milliseconds interval() const {
        return lines_.live() ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
    }

    void seedDone(const std::vector<StageRecord>& records) {
        std::lock_guard lock(mutex_);
        ++ran_;
        for (const StageRecord& record : records)
            best_ = std::min(best_, record.outcome.bestScore);
    }

    std::uint64_t ran() const {
        std::lock_guard lock(mutex_);
        return ran_;
    }

    void tick() {
        if (!lines_.shown()) return;
        std::vector<std::string> lines{sweepLine()};
        if (!lines_.live()) {
            lines_.keep(lines.front());
            return;
        }
        std::vector<std::pair<std::uint32_t, std::string>> seeds;
        for (int w = 0; w < pool_.threads(); ++w) {
            const WorkerStatus& status = pool_.status(w);
            if (!status.busy.load()) continue;
            const int size = status.stageSize.load();
            char text[200];
            (void)std::snprintf(
                text, sizeof text, "  seed %u: stage %d (%d of %d), attempt %d of %d, best %f",
                static_cast<unsigned>(status.seed.load()), size, Stage::ofSize(size).index + 1,
                settings_.stages, status.progress.attempt.load(), settings_.attemptsPerStage,
                static_cast<double>(status.progress.bestScore.load()));
            seeds.emplace_back(status.seed.load(), text);
        }
        std::sort(seeds.begin(), seeds.end());
        for (auto& seed : seeds)
            lines.push_back(std::move(seed.second));
        lines_.show(lines);
    }

    void finish() {
        if (!lines_.shown()) return;
        const double seconds = elapsed();
        const std::uint64_t ran = this->ran();
        const double rate = seconds > 0.0 ? static_cast<double>(ran) / seconds : 0.0;
        char text[200];
        (void)std::snprintf(text, sizeof text,
                            "tolvane: sweep: %llu of %llu seeds, %llu run in %.1f s, %.2f seeds/s",
                            static_cast<unsigned long long>(skipped_) + ran,
                            static_cast<unsigned long long>(total_),
                            static_cast<unsigned long long>(ran), seconds, rate);
        lines_.keep(text);
    }

  private:
    double elapsed() const {
        return std::chrono::duration<double>(Clock::now() - started_).count();
    }

    // Seeds done of total, elapsed, time left, the best score so far and seeds/s.
    std::string sweepLine() const {
        const double seconds = elapsed();
        std::uint64_t ran = 0;
        float best = INITIAL_BEST_SCORE;
        {
            std::lock_guard lock(mutex_);
            ran = ran_;
            best = best_;
        }
        // A seed under way counts for the share of its attempts made.
        const double stageUnits = settings_.attemptsPerStage;
        double partial = 0.0;
        for (int w = 0; w < pool_.threads(); ++w) {
            const WorkerStatus& status = pool_.status(w);
            if (!status.busy.load()) continue;
            best = std::min(best, status.progress.bestScore.load());
            // Whole stages before the running one.
            const int stagesDone = Stage::ofSize(status.stageSize.load()).index;
            partial +=
                (stagesDone + status.progress.attempt.load() / stageUnits) / settings_.stages;
        }
        const double rate = seconds > 0.0 ? static_cast<double>(ran) / seconds : 0.0;
        char text[240];
        (void)std::snprintf(text, sizeof text,
                            "tolvane: sweep: %llu of %llu seeds, %s elapsed, %s, best %f, %.2f "
                            "seeds/s",
                            static_cast<unsigned long long>(skipped_) + ran,
                            static_cast<unsigned long long>(total_), durationText(seconds).c_str(),
                            timeLeftText(static_cast<double>(ran) + partial,
                                         static_cast<double>(total_ - skipped_), seconds)
                                .c_str(),
                            static_cast<double>(best), rate);
        return text;
    }

    const ExperimentSettings& settings_;
    ProgressLines lines_;
    const WorkerPool& pool_;
    const std::uint64_t total_;
    const std::uint64_t skipped_;
    const Clock::time_point started_;
    mutable std::mutex mutex_;
    std::uint64_t ran_ = 0;
    float best_ = INITIAL_BEST_SCORE;
};

std::string seedReportPath(const std::string& folder, std::uint32_t seed) {
    return (std::filesystem::path(folder) / ("seed-" + std::to_string(seed) + ".txt")).string();
}

// The seed of a report's file name "seed-S.txt", if it is one of `seeds`.
std::optional<std::uint32_t> seedOfName(const std::string& name, const SeedList& seeds) {
    std::uint32_t seed = 0;
    if (name.size() <= 9 || name.rfind("seed-", 0) != 0) return std::nullopt;
    const char* end = name.c_str() + name.size() - 4;
    if (std::from_chars(name.c_str() + 5, end, seed).ptr != end || !seeds.contains(seed) ||
        name != "seed-" + std::to_string(seed) + ".txt")
        return std::nullopt;
    return seed;
}

// The seed whose report in `folder` is the file `path` (by its name, or as
// the same file through a link), if one of `seeds` is.
std::optional<std::uint32_t> reportAt(const std::string& folder, const SeedList& seeds,
                                      const std::string& path) {
    const std::filesystem::path file = resolvedPath(path);
    if (file.parent_path() == resolvedPath(folder))
        if (auto seed = seedOfName(file.filename().string(), seeds)) return seed;
    // A hard link, or a link in the folder, to the file.
    const Result<FileStatus> target = fileStatus(path);
    if (!target) return std::nullopt;
    for (const std::string& name : folderEntries(folder)) {
        const auto seed = seedOfName(name, seeds);
        if (!seed) continue;
        const Result<FileStatus> status = fileStatus(seedReportPath(folder, *seed));
        if (status && status->sameFile(*target)) return seed;
    }
    return std::nullopt;
}

SweepResult usage(std::string error) {
    return SweepResult{Failure::usage(std::move(error)), 0, 0};
}
SweepResult writeFailure(std::string error) {
    return SweepResult{Failure::write(std::move(error)), 0, 0};
}

// The stop by `signal` after `done` of `total` seeds.
SweepResult stoppedAt(int signal, std::uint64_t done, std::uint64_t total, std::uint64_t ran,
                      std::uint64_t skipped) {
    return SweepResult{Failure{"stopped by " + signalName(signal) + " after " +
                                   std::to_string(done) + " of " + std::to_string(total) +
                                   " seeds; --resume runs the rest",
                               128 + signal},
                       ran, skipped};
}

int stopRequested(const SweepSettings& settings) {
    return settings.stopSignal != nullptr ? settings.stopSignal->load() : 0;
}

// What a resumed sweep's results file holds: its complete seeds, sorted, and
// whether its last line lacks its line feed (the next seed's records need one
// before them).
struct ResumePoint {
    std::vector<std::uint32_t> done;
    bool lineFeedMissing = false;
};

// Reads the results file of a resumed sweep. Cuts off an incomplete tail so
// that the next seed starts on a line of its own.
Result<ResumePoint> resumeFrom(const SweepSettings& settings, const SweepHeader& wanted,
                               std::FILE* notes) {
    SweepFile file;
    if (auto problem = readSweepFile(settings.outPath, file))
        return Failure{"--resume: " + problem->message, problem->status, problem->line};
    const SweepHeader& found = file.header;
    if (auto difference = checkSameExperiment(found, wanted))
        return Failure::usage(
            "--resume: '" + settings.outPath +
            "' holds a sweep of another experiment (its value first): " + difference->message);
    const std::pair<std::string, std::string> lists[] = {{"seeds", found.seeds.text()},
                                                         {"shard", shardText(found.shard)}};
    const std::string wantedLists[] = {wanted.seeds.text(), shardText(wanted.shard)};
    for (std::size_t i = 0; i < std::size(lists); ++i)
        if (lists[i].second != wantedLists[i])
            return Failure::usage("--resume: '" + settings.outPath + "' holds a sweep of --" +
                                  lists[i].first + " " + lists[i].second + ", not " +
                                  wantedLists[i]);
    if (file.wholeLength < file.size) {
        if (auto failure = cutFile(settings.outPath, file.wholeLength))
            return Failure::write("cannot cut the incomplete end off '" + settings.outPath +
                                  "': " + failure->message);
        if (notes != nullptr)
            (void)std::fprintf(notes,
                               "tolvane: %s: line %d: dropped the incomplete seed an interrupted "
                               "sweep left\n",
                               printableText(settings.outPath).c_str(), file.tailLine);
    }
    ResumePoint point;
    point.lineFeedMissing = file.lineFeedMissing && file.wholeLength == file.size;
    point.done.reserve(file.seeds.size());
    for (const SeedResult& seed : file.seeds)
        point.done.push_back(seed.seed);
    std::sort(point.done.begin(), point.done.end());
    return point;
}

} // namespace

SweepResult runSweep(const SweepSettings& settings, std::FILE* progress) {
    const SeedList seeds = settings.seeds.shard(settings.shard.index, settings.shard.count);
    const SweepHeader header{version(), settings.experiment, settings.seeds, settings.shard};
    const std::string headerLine = sweepHeaderLine(header);
    // Stop signals end a wait for the file's lock, as they end the experiment's.
    ReportFile out(settings.outPath, "results file", settings.stopSignal);

    // The settings record goes beside the results, which hold stage records only.
    const std::string settingsPath =
        settings.settingsBeside ? sweepSettingsPath(settings.outPath) : std::string();
    AppendFile settingsFile(settingsPath, "settings file", settings.stopSignal);
    if (!settings.reportsFolder.empty()) {
        if (!isFolder(settings.reportsFolder))
            return usage("--reports: '" + settings.reportsFolder + "' is not a folder");
        if (settings.collected == nullptr)
            if (auto seed = reportAt(settings.reportsFolder, seeds, settings.outPath))
                return usage("--out: '" + settings.outPath + "' is the report of seed " +
                             std::to_string(*seed) + " in --reports; it would be written as both");
    }
    // The file is this sweep's alone until it ends: a second sweep (or a
    // --resume) on it is refused instead of running its seeds again.
    if (settings.collected == nullptr)
        if (auto failure = out.claim())
            return out.busy() ? usage("--out: " + failure->message)
                              : writeFailure(failure->message);
    // A refusal leaves no file that the claim created.
    const auto refuse = [&](SweepResult result) {
        if (out.created() && out.claimedSize() == 0) (void)removeFile(settings.outPath);
        return result;
    };
    if (const int signal = stopRequested(settings))
        return refuse(stoppedAt(signal, 0, seeds.size(), 0, 0));

    // Standard output holds no sweep to continue; a settings file that a
    // failed first write left empty holds none either.
    const Result<FileStatus> settingsStatus = fileStatus(settingsPath);
    const bool outExists = settings.collected == nullptr && settings.settingsBeside &&
                           (out.claimedSize() > 0 || (settingsStatus && settingsStatus->size > 0));
    std::vector<std::uint32_t> done;
    if (outExists && !settings.resume)
        return refuse(usage("--out: '" + settings.outPath +
                            "' exists; add --resume to continue its sweep, or choose a new file"));
    if (outExists) {
        // The writer child of a killed sweep may still be completing a seed's
        // records under the texts' lock; read before it is done, its seed
        // would look cut short and run a second time.
        if (auto failure = out.holdTextLock()) {
            if (out.stopped()) return stoppedAt(stopRequested(settings), 0, seeds.size(), 0, 0);
            return writeFailure(failure->message);
        }
        Result<ResumePoint> complete = resumeFrom(settings, header, progress);
        out.releaseTextLock();
        if (!complete) return refuse(SweepResult{complete.failure(), 0, 0});
        done = std::move(complete->done);
        // A file cut just before its last line feed: the line is whole, and
        // gets its line feed before the next seed's records.
        if (complete->lineFeedMissing) {
            if (auto failure = out.append("\n", 1)) {
                if (out.stopped()) return stoppedAt(stopRequested(settings), 0, seeds.size(), 0, 0);
                return writeFailure(failure->message);
            }
            if (progress != nullptr)
                (void)std::fprintf(progress,
                                   "tolvane: %s: added the line feed that its last line lacked\n",
                                   printableText(settings.outPath).c_str());
        }
    }
    auto isDone = [&](std::uint32_t seed) {
        return std::binary_search(done.begin(), done.end(), seed);
    };

    if (!settings.reportsFolder.empty()) {
        // A report is only ever appended to: one left by an earlier sweep would
        // gain a second run. A resumed sweep starts the reports of its
        // unfinished seeds afresh, as they were cut short with the sweep.
        for (std::uint64_t i = 0; i < seeds.size(); ++i) {
            const std::uint32_t seed = seeds.at(i);
            const std::string path = seedReportPath(settings.reportsFolder, seed);
            if (isDone(seed) || !pathExists(path)) continue;
            if (!settings.resume)
                return refuse(
                    usage("--reports: '" + path +
                          "' exists; choose an empty folder, or --resume the sweep that wrote it"));
            if (auto failure = removeFile(path))
                return writeFailure("cannot remove the unfinished report '" + path +
                                    "': " + failure->message);
        }
    }

    if (!outExists && settings.settingsBeside && settings.collected == nullptr) {
        if (auto failure = settingsFile.append(headerLine.data(), headerLine.size())) {
            if (settingsFile.stopped())
                return refuse(stoppedAt(stopRequested(settings), 0, seeds.size(), 0, 0));
            return writeFailure(failure->message);
        }
    }
    // The log: a write that fails ends it, the sweep goes on and then says so.
    std::optional<AppendFile> log;
    std::optional<Failure> logFailure;
    auto writeLog = [&](const std::string& line) {
        if (log && !logFailure) logFailure = log->append(line.data(), line.size());
    };
    if (!settings.logPath.empty()) {
        log.emplace(settings.logPath, "log");
        if (auto failure = log->append("", 0)) return writeFailure(failure->message);
        writeLog(sweepStartLine(header, settings.jobs, settings.outPath, settings.reportsFolder));
    }

    std::uint64_t toRun = 0;
    for (std::uint64_t i = 0; i < seeds.size(); ++i)
        if (!isDone(seeds.at(i))) ++toRun;
    const std::uint64_t skipped = seeds.size() - toRun;

    const TargetSeries series = parseTargetSeries(settings.experiment);
    const int threads =
        static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(settings.jobs, toRun)));
    WorkerPool pool(threads, settings.stopSignal);
    SweepProgress shown(settings.experiment, progress, pool, seeds.size(), skipped);
    std::mutex mutex;
    std::optional<Failure> error; // the first seed's that failed, guarded by mutex
    // One SeedRunner per thread, made on it: each is large.
    std::vector<std::unique_ptr<SeedRunner>> seedRunners(static_cast<std::size_t>(threads));

    pool.run(
        seeds.size(),
        [&](int worker) {
            auto& made = seedRunners[static_cast<std::size_t>(worker)];
            made = std::make_unique<SeedRunner>(settings.experiment, series);
            SeedRunner* runner = made.get();
            return [&, worker, runner,
                    records = std::vector<StageRecord>(
                        static_cast<std::size_t>(settings.experiment.stages))](
                       std::uint64_t task, const std::stop_token&) mutable {
                const std::uint32_t seed = seeds.at(task);
                if (isDone(seed)) return;
                const std::string reportPath = settings.reportsFolder.empty()
                                                   ? std::string()
                                                   : seedReportPath(settings.reportsFolder, seed);
                const Result<SeedRunner::End> end = runner->run(
                    seed, reportPath, records.data(), pool.stopSource(), &pool.status(worker));
                if (end && *end == SeedRunner::End::Stopped) return;
                std::optional<Failure> problem = end.problem();
                const std::string lines =
                    end ? seedRecordLines(records.data(), settings.experiment.stages)
                        : std::string();
                std::lock_guard lock(mutex);
                // One write per seed: a killed sweep leaves whole seeds only.
                if (end && settings.collected != nullptr) {
                    *settings.collected += lines;
                } else if (auto failure =
                               end ? out.append(lines.data(), lines.size()) : std::nullopt) {
                    // A stop that came while waiting for the lock drops the seed.
                    if (out.stopped()) return;
                    problem = failure;
                }
                if (problem) {
                    if (!error) error = Failure::write(problem->message);
                    pool.stopSource().request_stop();
                    return;
                }
                shown.seedDone(records);
                double seconds = 0.0;
                for (const StageRecord& stage : records)
                    seconds += stage.outcome.seconds;
                writeLog(seedEndLine(seed, reportPath, seconds));
            };
        },
        shown.interval(), [&] { shown.tick(); });
    shown.finish();

    const std::uint64_t ran = shown.ran();
    SweepResult result{std::nullopt, ran, skipped};
    int signal = stopRequested(settings);
    if (error)
        result = SweepResult{error, ran, skipped};
    else if (signal != 0 && pool.stopSource().stop_requested())
        result = stoppedAt(signal, skipped + ran, seeds.size(), ran, skipped);
    else
        signal = 0;
    writeLog(sweepEndLine(!result.failure ? "complete"
                          : signal != 0   ? "stopped"
                                          : "failed",
                          result.failure ? result.failure->message : std::string(), signal, ran,
                          skipped));
    if (logFailure && !result.failure) result = SweepResult{logFailure, ran, skipped};
    return result;
}

} // namespace tolvane
