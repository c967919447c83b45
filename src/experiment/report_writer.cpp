/*
 * Writes the report in stage order although stages may run and finish in any order. One stage is
 * current: its improvements go straight to the file and the observers, while those of later stages
 * are held in memory. When the current stage finishes, the writer moves on and releases what the
 * next one has held. One mutex guards this state, and start must come first so that the header
 * precedes every entry.
 */
#include "experiment/report_writer.hpp"
#include "model/stage.hpp"

namespace tolvane {

// The per-stage vectors are sized here once and indexed by stageIndex without a bounds check, so
// stages reported later must lie within settings.stages.
ReportWriter::ReportWriter(const ExperimentSettings& settings, const std::string& path,
                           std::stop_source stop, std::vector<RunObserver*> observers,
                           const std::atomic<int>* stopSignal)
    : settings_(settings), stop_(std::move(stop)), observers_(std::move(observers)),
      stopSignal_(stopSignal), pending_(static_cast<std::size_t>(settings.stages)),
      started_(static_cast<std::size_t>(settings.stages)),
      seeds_(static_cast<std::size_t>(settings.stages)),
      finished_(static_cast<std::size_t>(settings.stages)),
      summaries_(static_cast<std::size_t>(settings.stages)) {
    // With an empty path there is no file: writes then count as successful and the observers still
    // receive their events.
    if (!path.empty()) file_.emplace(path, "report", stopSignal);
}

// Reads only atomics and the stop state, so it needs no lock.
bool ReportWriter::halted() const {
    return failed_.load() || stop_.stop_requested() ||
           (stopSignal_ != nullptr && stopSignal_->load(std::memory_order_relaxed) != 0);
}

// Called with the mutex held and only when there is a file. Returns false for every failed write,
// but a write that ended because the file was stopped is not recorded as a failure.
bool ReportWriter::check(std::optional<Failure> failure) {
    if (!failure) return true;
    if (!file_->stopped()) {
        failure_ = std::move(failure);
        failed_.store(true);
        // Asks everything that shares this stop state to end too, since the report can't be
        // continued.
        stop_.request_stop();
    }
    return false;
}

bool ReportWriter::append(const char* text, std::size_t length) {
    return !file_ || check(file_->append(text, length));
}

bool ReportWriter::writeSeparator() {
    return !file_ || check(file_->writeStageSeparator());
}

std::optional<Failure> ReportWriter::start() {
    std::lock_guard lock(mutex_);
    if (file_ && check(file_->writeReportHeader(settings_))) writeSeparator();
    return failure_;
}

// For a later stage only the seed and the fact that it started are kept; finish tells the
// observers once that stage becomes current.
void ReportWriter::stageStarting(int stageSize, std::uint32_t seed) {
    const std::size_t stage = stageIndex(stageSize);
    std::lock_guard lock(mutex_);
    started_[stage] = true;
    seeds_[stage] = seed;
    if (stage == current_)
        for (RunObserver* observer : observers_)
            observer->stageStart(stageSize, seed);
}

void ReportWriter::improvement(int stageSize, int attempt, float score, const char* listing) {
    improvedProgram(stageSize, attempt, score, {}, listing);
}

void ReportWriter::improvedProgram(int stageSize, int attempt, float score,
                                   std::span<const Instruction> instructions, const char* listing) {
    char text[ENTRY_TEXT_SIZE];
    // Formatted before the lock is taken, so threads don't wait for each other's formatting.
    const std::size_t length =
        formatImprovementEntry(stageSize, attempt, score, listing, text, sizeof text);
    const std::size_t stage = stageIndex(stageSize);
    std::lock_guard lock(mutex_);
    if (failed_.load()) return;
    if (stage == current_) {
        // Observers hear of an improvement only after its entry has been written.
        if (!append(text, length)) return;
        for (RunObserver* observer : observers_)
            observer->improvement({stageSize, attempt, score, instructions, listing});
        return;
    }
    // The entry outlives this call, so text, instructions and listing are copied. The parts
    // besides the text serve only observers and are skipped when there are none.
    HeldEntry& held = pending_[stage].emplace_back();
    held.text.assign(text, length);
    if (!observers_.empty()) {
        held.attempt = attempt;
        held.score = score;
        held.instructions.assign(instructions.begin(), instructions.end());
        held.listing = listing;
    }
}

void ReportWriter::finish(const StageOutcome& summary) {
    const std::size_t stage = stageIndex(summary.stageSize);
    std::lock_guard lock(mutex_);
    summaries_[stage] = summary;
    // A stage cut short keeps its summary for stopPlace but does not count as finished, so the
    // report never moves past it.
    if (summary.attempts < settings_.attemptsPerStage && !summary.reachedStopAt) return;
    finished_[stage] = true;
    // One call can close several stages. If the second stage finishes before the first, nothing is
    // written for it yet; when the first finishes, the loop ends it, releases the second's
    // entries, ends that as well and stops at the third.
    while (!halted() && current_ < finished_.size() && finished_[current_]) {
        for (RunObserver* observer : observers_)
            observer->stageEnd(summaries_[current_]);
        ++current_;
        if (!writeSeparator()) break;
        // A stage that has not started yet is announced by its own stageStarting call, which then
        // finds it current.
        if (current_ < pending_.size() && started_[current_]) {
            const int size = Stage::at(static_cast<int>(current_)).size;
            for (RunObserver* observer : observers_)
                observer->stageStart(size, seeds_[current_]);
            // Held-back entries go out one write each, like those written at once.
            for (const HeldEntry& entry : pending_[current_]) {
                if (!append(entry.text.data(), entry.text.size())) break;
                for (RunObserver* observer : observers_)
                    observer->improvement({size, entry.attempt, entry.score, entry.instructions,
                                           entry.listing.c_str()});
            }
            // Swapping with an empty vector releases the memory, which clear would keep.
            std::vector<HeldEntry>().swap(pending_[current_]);
        }
    }
}

std::optional<Failure> ReportWriter::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

std::vector<StageOutcome> ReportWriter::summaries() const {
    std::lock_guard lock(mutex_);
    return summaries_;
}

// Reports the stage the file has reached, with the attempts of its last summary, and the later
// stages that finished but are still held back. Once every stage is closed the result stays at its
// defaults.
ReportStop ReportWriter::stopPlace() const {
    std::lock_guard lock(mutex_);
    ReportStop place;
    if (current_ >= finished_.size()) return place;
    place.stage = Stage::at(static_cast<int>(current_)).size;
    place.attempt = summaries_[current_].attempts;
    for (std::size_t stage = current_ + 1; stage < finished_.size(); ++stage)
        if (finished_[stage]) place.heldBack.push_back(Stage::at(static_cast<int>(stage)).size);
    return place;
}

} // namespace tolvane
