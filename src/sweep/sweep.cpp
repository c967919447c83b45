#include "sweep/sweep.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "io/stop_signals.hpp"
#include "sweep/sweep_file.hpp"

namespace tolvane {

namespace {

// Hands improvements to the seed's report, when it has one.
class ReportSink final : public ImprovementSink {
  public:
    explicit ReportSink(ReportFile* report) : report_(report) {}
    bool improvement(int stageSize, int attempt, float score, const char* listing) override {
        if (trajectory_ != nullptr) trajectory_->push_back(Improvement{attempt, score});
        if (report_ != nullptr &&
            !report_->writeImprovementEntry(stageSize, attempt, score, listing))
            failed_ = true;
        return !failed_;
    }
    bool failed() const { return failed_; }
    // Where the stage's improvements go from now on.
    void keepTrajectoryIn(std::vector<Improvement>* trajectory) { trajectory_ = trajectory; }

  private:
    ReportFile* report_;
    std::vector<Improvement>* trajectory_ = nullptr;
    bool failed_ = false;
};

} // namespace

SeedRunner::SeedRunner(const ExperimentSettings& settings, const TargetSeries& series)
    : settings_(settings), stage_(settings, series), scratch_(std::make_unique<Program>()) {}

SeedRunner::End SeedRunner::run(std::uint32_t seed, const std::string& reportPath,
                                StageOutcome* outcomes, std::string& error,
                                const std::atomic<bool>* stop) {
    // The same texts in the same order as the experiment on one thread.
    std::unique_ptr<ReportFile> report;
    if (!reportPath.empty()) {
        report = std::make_unique<ReportFile>(reportPath);
        if (!report->writeReportHeader(settings_) || !report->writeStageSeparator()) {
            error = report->error();
            return End::Failed;
        }
    }
    ReportSink sink(report.get());
    for (int i = 0; i < settings_.stages; ++i) {
        const int size = (i + 1) * STAGE_SIZE_STEP;
        StageOutcome& outcome = outcomes[i];
        outcome.trajectory.clear();
        sink.keepTrajectoryIn(&outcome.trajectory);
        const StageSummary summary = stage_.run(size, seed, sink, stop);
        if (stop != nullptr && stop->load()) return End::Stopped;
        if (report && (sink.failed() || !report->writeStageSeparator())) {
            error = report->error();
            return End::Failed;
        }
        outcome.seed = seed;
        outcome.stageSize = size;
        outcome.bestScore = summary.bestScore;
        outcome.bestAttempt = summary.lastImprovementAttempt;
        outcome.improvements = summary.improvements;
        outcome.attempts = summary.attempts;
        outcome.seconds = summary.seconds;
        outcome.best = stage_.best();
        outcome.best.restore(*scratch_);
        scratch_->writeListing(outcome.listing, sizeof outcome.listing);
    }
    return End::Done;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string duration(double seconds) {
    const long long whole = std::llround(seconds);
    char text[64];
    if (whole >= 3600)
        (void)std::snprintf(text, sizeof text, "%lldh%02lldm", whole / 3600, whole / 60 % 60);
    else if (whole >= 60)
        (void)std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
    else
        (void)std::snprintf(text, sizeof text, "%llds", whole);
    return text;
}

// Seeds done of total, seeds/s and time left; or, when `finished`, the totals.
std::string progressText(std::uint64_t done, std::uint64_t total, std::uint64_t ran, double seconds,
                         bool finished) {
    const double rate = seconds > 0.0 ? static_cast<double>(ran) / seconds : 0.0;
    char text[160];
    if (finished)
        (void)std::snprintf(text, sizeof text,
                            "tolvane: sweep: %llu of %llu seeds, %llu run in %.1f s, %.2f seeds/s",
                            static_cast<unsigned long long>(done),
                            static_cast<unsigned long long>(total),
                            static_cast<unsigned long long>(ran), seconds, rate);
    else
        (void)std::snprintf(
            text, sizeof text, "tolvane: sweep: %llu of %llu seeds, %.2f seeds/s, %s left",
            static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), rate,
            rate > 0.0 ? duration(static_cast<double>(total - done) / rate).c_str() : "time");
    return text;
}

std::string seedReportPath(const std::string& folder, std::uint32_t seed) {
    return (std::filesystem::path(folder) / ("seed-" + std::to_string(seed) + ".txt")).string();
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

SweepResult usage(std::string error) {
    return SweepResult{2, std::move(error), 0, 0};
}
SweepResult writeFailure(std::string error) {
    return SweepResult{1, std::move(error), 0, 0};
}

// Holds the results file's advisory lock, which every write to it takes, for
// as long as it lives. The writer child of a killed sweep may still be
// completing a seed's records under that lock; reading the file before it is
// done would take its seed for cut short and run it a second time.
class FileLock {
  public:
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
        // Where locks are not supported the file is read unlocked.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_); // the close releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

// Seeds complete in the results file of a resumed sweep, sorted. Cuts off an
// incomplete tail so that the next seed starts on a line of its own.
std::optional<std::vector<std::uint32_t>> resumeFrom(const SweepSettings& settings,
                                                     const std::string& header, std::FILE* notes,
                                                     SweepResult& failure) {
    const FileLock lock(settings.outPath);
    SweepFile file;
    std::string error;
    if (!readSweepFile(settings.outPath, file, error)) {
        failure = usage("--resume: " + error);
        return std::nullopt;
    }
    const nlohmann::ordered_json wanted = nlohmann::ordered_json::parse(header);
    std::string difference;
    const nlohmann::ordered_json found = sweepHeader(file);
    if (!sameExperiment(found, wanted, difference)) {
        failure = usage("--resume: '" + settings.outPath +
                        "' holds a sweep of another experiment (its value first): " + difference);
        return std::nullopt;
    }
    for (const char* field : {"seeds", "shard"})
        if (found[field] != wanted[field]) {
            failure = usage("--resume: '" + settings.outPath + "' holds a sweep of --" + field +
                            " " + found.value(field, "") + ", not " + wanted.value(field, ""));
            return std::nullopt;
        }
    if (file.wholeLength < file.size) {
        if (::truncate(settings.outPath.c_str(), static_cast<off_t>(file.wholeLength)) != 0) {
            failure = writeFailure("cannot cut the incomplete end off '" + settings.outPath +
                                   "': " + std::strerror(errno));
            return std::nullopt;
        }
        if (notes != nullptr)
            (void)std::fprintf(notes,
                               "tolvane: %s: line %d: dropped the incomplete seed an interrupted "
                               "sweep left\n",
                               settings.outPath.c_str(), file.tailLine);
    }
    std::vector<std::uint32_t> done;
    done.reserve(file.seeds.size());
    for (const SeedResult& seed : file.seeds)
        done.push_back(seed.seed);
    std::sort(done.begin(), done.end());
    return done;
}

} // namespace

SweepResult runSweep(const SweepSettings& settings, std::FILE* progress, bool progressIsTerminal) {
    const SeedList seeds = settings.seeds.shard(settings.shard.index, settings.shard.count);
    const std::string header = sweepRecordLine(settings.experiment, settings.seeds, settings.shard);
    ReportFile out(settings.outPath, "results file");

    // The settings record goes beside the results, which hold stage records only.
    const std::string settingsPath = sweepSettingsPath(settings.outPath);
    AppendFile settingsFile(settingsPath, "settings file");
    struct stat status {};
    const bool outExists = (::stat(settings.outPath.c_str(), &status) == 0 && status.st_size > 0) ||
                           exists(settingsPath);
    std::vector<std::uint32_t> done;
    if (outExists && !settings.resume)
        return usage("--out: '" + settings.outPath +
                     "' exists; add --resume to continue its sweep, or choose a new file");
    if (outExists) {
        // A sweep killed before its first seed may have left the settings alone.
        AppendFile created(settings.outPath, "results file");
        if (!exists(settings.outPath) && !created.append("", 0))
            return writeFailure(created.error());
        SweepResult failure;
        auto complete = resumeFrom(settings, header, progress, failure);
        if (!complete) return failure;
        done = std::move(*complete);
    }
    auto isDone = [&](std::uint32_t seed) {
        return std::binary_search(done.begin(), done.end(), seed);
    };

    if (!settings.reportsFolder.empty()) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(settings.reportsFolder, ignored))
            return usage("--reports: '" + settings.reportsFolder + "' is not a folder");
        // A report is only ever appended to: one left by an earlier sweep would
        // gain a second run. A resumed sweep starts the reports of its
        // unfinished seeds afresh, as they were cut short with the sweep.
        for (std::uint64_t i = 0; i < seeds.size(); ++i) {
            const std::uint32_t seed = seeds.at(i);
            const std::string path = seedReportPath(settings.reportsFolder, seed);
            if (isDone(seed) || !exists(path)) continue;
            if (!settings.resume)
                return usage(
                    "--reports: '" + path +
                    "' exists; choose an empty folder, or --resume the sweep that wrote it");
            if (::unlink(path.c_str()) != 0)
                return writeFailure("cannot remove the unfinished report '" + path +
                                    "': " + std::strerror(errno));
        }
    }

    if (!outExists) {
        if (!settingsFile.append(header.data(), header.size()))
            return writeFailure(settingsFile.error());
        if (!out.append("", 0)) return writeFailure(out.error());
    }

    std::uint64_t toRun = 0;
    for (std::uint64_t i = 0; i < seeds.size(); ++i)
        if (!isDone(seeds.at(i))) ++toRun;
    const std::uint64_t skipped = seeds.size() - toRun;

    const TargetSeries series = parseTargetSeries(settings.experiment);
    const int threads =
        static_cast<int>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(settings.jobs, toRun)));
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    // Set from the stop signal, by the workers between seeds and by the
    // watching thread (which also stops the stages under way).
    std::atomic<bool> stopping{false};
    auto signalled = [&] {
        if (settings.stopSignal != nullptr && settings.stopSignal->load() != 0)
            stopping.store(true);
        return stopping.load();
    };
    std::uint64_t ran = 0;   // guarded by mutex
    int finishedThreads = 0; // guarded by mutex
    std::string error;       // guarded by mutex
    const auto started = Clock::now();

    auto work = [&] {
        SeedRunner runner(settings.experiment, series);
        std::vector<StageOutcome> outcomes(static_cast<std::size_t>(settings.experiment.stages));
        std::string problem;
        for (std::uint64_t i = next++; i < seeds.size() && !failed.load() && !signalled();
             i = next++) {
            const std::uint32_t seed = seeds.at(i);
            if (isDone(seed)) continue;
            const std::string reportPath = settings.reportsFolder.empty()
                                               ? std::string()
                                               : seedReportPath(settings.reportsFolder, seed);
            const SeedRunner::End end =
                runner.run(seed, reportPath, outcomes.data(), problem, &stopping);
            if (end == SeedRunner::End::Stopped) break;
            bool ok = end == SeedRunner::End::Done;
            const std::string lines =
                ok ? seedRecordLines(outcomes.data(), settings.experiment.stages) : std::string();
            std::lock_guard lock(mutex);
            // One write per seed: a killed sweep leaves whole seeds only.
            if (ok && !out.append(lines.data(), lines.size())) {
                ok = false;
                problem = out.error();
            }
            if (!ok) {
                if (!failed.exchange(true)) error = problem;
                break;
            }
            ++ran;
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        ++finishedThreads;
        changed.notify_all();
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work);

    {
        // Progress: a terminal line a few times a second, a log line every few seconds.
        const auto interval =
            progressIsTerminal ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
        auto printed = started;
        std::unique_lock lock(mutex);
        while (finishedThreads < threads) {
            changed.wait_for(lock, std::chrono::milliseconds(250));
            signalled();
            const auto now = Clock::now();
            if (progress == nullptr || now - printed < interval || finishedThreads == threads)
                continue;
            printed = now;
            const std::string text =
                progressText(skipped + ran, seeds.size(), ran,
                             std::chrono::duration<double>(now - started).count(), false);
            // Progress is a courtesy: a failing stderr does not stop the sweep.
            if (progressIsTerminal)
                (void)std::fprintf(progress, "\r%s\033[K", text.c_str());
            else
                (void)std::fprintf(progress, "%s\n", text.c_str());
            (void)std::fflush(progress);
        }
    }
    for (auto& worker : workers)
        worker.join();

    if (progress != nullptr) {
        const std::string text =
            progressText(skipped + ran, seeds.size(), ran,
                         std::chrono::duration<double>(Clock::now() - started).count(), true);
        (void)std::fprintf(progress, progressIsTerminal ? "\r%s\033[K\n" : "%s\n", text.c_str());
        (void)std::fflush(progress);
    }
    if (failed.load()) return SweepResult{1, error, ran, skipped};
    if (stopping.load()) {
        const int signal = settings.stopSignal->load();
        return SweepResult{128 + signal,
                           "stopped by " + signalName(signal) + " after " +
                               std::to_string(skipped + ran) + " of " +
                               std::to_string(seeds.size()) + " seeds; --resume runs the rest",
                           ran, skipped};
    }
    return SweepResult{0, "", ran, skipped};
}

} // namespace tolvane
