#include "records/sweep_file.hpp"
#include "model/stage.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_map>

#include "io/file_system.hpp"
#include "io/line_source.hpp"
#include "io/read_file.hpp"
#include "model/experiment.hpp"
#include "records/stage_record.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace {

// A whole number field of a record within [min, max], or nothing.
std::optional<std::int64_t> wholeField(const Json& record, const char* name, std::int64_t min,
                                       std::int64_t max) {
    const auto it = record.find(name);
    if (it == record.end() || !it->is_number_integer()) return std::nullopt;
    const std::int64_t value =
        it->is_number_unsigned()
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                  it->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
            : it->get<std::int64_t>();
    if (value < min || value > max) return std::nullopt;
    return value;
}

// Whether `record` has the text field `name` with the value `value`.
bool isText(const Json& record, const char* name, const char* value) {
    const auto it = record.find(name);
    return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

std::optional<double> numberField(const Json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Reads a stage's improvements, [[attempt, score], ...]: attempts rising within
// 1 to `attempts`, scores falling, the last pair the record's best. Fails
// with what is wrong.
std::optional<Failure> readTrajectory(const Json& pairs, double bestScore, std::int64_t bestAttempt,
                                      std::int64_t attempts, std::vector<Improvement>& steps) {
    if (!pairs.is_array()) return Failure::usage("not an array of [attempt, score] pairs");
    for (const Json& pair : pairs) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
            !pair[1].is_number())
            return Failure::usage("not an array of [attempt, score] pairs");
        const auto attempt = pair[0].get<std::int64_t>();
        const auto score = static_cast<float>(pair[1].get<double>());
        if (attempt < 1 || attempt > attempts)
            return Failure::usage("attempt " + std::to_string(attempt) + " outside 1 to " +
                                  std::to_string(attempts));
        if (!steps.empty() && (attempt <= steps.back().attempt || !(score < steps.back().score)))
            return Failure::usage("attempt " + std::to_string(attempt) +
                                  " does not improve on the one before it");
        steps.push_back(Improvement{static_cast<std::int32_t>(attempt), score});
    }
    const bool ends = steps.empty() ? bestAttempt == 0
                                    : steps.back().attempt == bestAttempt &&
                                          steps.back().score == static_cast<float>(bestScore);
    if (!ends) return Failure::usage("does not end at the record's best");
    return std::nullopt;
}

// Reads a stage record; fails with what is wrong.
std::optional<Failure> readStage(const Json& record, std::uint32_t& seed, StageRecord& stage,
                                 std::string& listing) {
    constexpr std::int64_t INT32_LIMIT = std::numeric_limits<std::int32_t>::max();
    if (!record.is_object() || !isText(record, "record", "stage"))
        return Failure::usage("not a stage record (its field 'record' is not \"stage\")");
    const auto seedValue = wholeField(record, "seed", 0, std::numeric_limits<std::uint32_t>::max());
    const auto size = wholeField(record, "stage", Stage::FIRST_SIZE, Stage::LAST_SIZE);
    const auto score = numberField(record, "score");
    const auto attempt = wholeField(record, "attempt", 0, INT32_LIMIT);
    const auto improvements = wholeField(record, "improvements", 0, INT32_LIMIT);
    const auto attempts = wholeField(record, "attempts", 0, INT32_LIMIT);
    const auto seconds = numberField(record, "seconds");
    const auto text = record.find("listing");
    if (!seedValue) return Failure::usage("no seed (a whole number from 0 to 4294967295)");
    if (!size) return Failure::usage("no stage size (5, 10, ..., 60)");
    if (!score) return Failure::usage("no score");
    if (!attempt || !improvements || !attempts)
        return Failure::usage("no attempt, improvements or attempts count");
    if (!seconds) return Failure::usage("no seconds");
    if (text == record.end() || !text->is_string()) return Failure::usage("no listing");
    stage.hasTrajectory = false;
    stage.trajectory.clear();
    const auto trajectory = record.find("trajectory");
    if (trajectory != record.end()) {
        if (auto problem =
                readTrajectory(*trajectory, *score, *attempt, *attempts, stage.trajectory))
            return Failure::usage("trajectory: " + problem->message);
        if (static_cast<std::int64_t>(stage.trajectory.size()) != *improvements)
            return Failure::usage("trajectory: " + std::to_string(stage.trajectory.size()) +
                                  " improvements, the record counts " +
                                  std::to_string(*improvements));
        stage.hasTrajectory = true;
    }
    seed = static_cast<std::uint32_t>(*seedValue);
    StageOutcome& outcome = stage.outcome;
    outcome.seed = seed;
    outcome.stageSize = static_cast<int>(*size);
    outcome.bestScore = static_cast<float>(*score);
    outcome.bestAttempt = static_cast<std::int32_t>(*attempt);
    outcome.improvements = static_cast<int>(*improvements);
    outcome.attempts = static_cast<std::int32_t>(*attempts);
    outcome.seconds = *seconds;
    listing = text->get<std::string>();
    return std::nullopt;
}

// The kind of a JSON value, as a message names it.
const char* kindName(const Json& value) {
    if (value.is_string()) return "a text";
    if (value.is_number_integer()) return "a whole number";
    if (value.is_number()) return "a number";
    if (value.is_object()) return "an object";
    if (value.is_array()) return "a list";
    if (value.is_boolean()) return "true or false";
    return "null";
}

bool sameKind(const Json& a, const Json& b) {
    if (a.is_number_integer() || b.is_number_integer())
        return a.is_number_integer() && b.is_number_integer();
    return a.type() == b.type();
}

// Checks that `found` has every field of `shape`, each of the same kind, the
// objects among them field by field; fails with what is wrong.
std::optional<Failure> checkShape(const Json& found, const Json& shape, const std::string& prefix) {
    for (const auto& [name, wanted] : shape.items()) {
        const std::string field = prefix + name;
        const auto it = found.find(name);
        if (it == found.end()) return Failure::usage("the field '" + field + "' is missing");
        if (!sameKind(*it, wanted))
            return Failure::usage("the field '" + field + "' is " + kindName(*it) + ", not " +
                                  kindName(wanted));
        if (wanted.is_object())
            if (auto problem = checkShape(*it, wanted, field + ".")) return problem;
    }
    return std::nullopt;
}

// Checks the first record against the fields a sweep writes there; fails
// with what is wrong.
std::optional<Failure> checkHeader(const Json& header, int& stages) {
    if (!header.is_object() || !isText(header, "record", "sweep"))
        return Failure::usage(
            "not a sweep's settings record (its field 'record' is not \"sweep\")");
    const Json shape = Json::parse(sweepRecordLine("", ExperimentSettings{}, SeedList{}, Shard{}));
    if (auto problem = checkShape(header, shape, "")) return problem;
    const auto count = wholeField(header["settings"], "stages", 1, STAGE_COUNT);
    if (!count) return Failure::usage("the field 'settings.stages' is not a stage count (1 to 12)");
    stages = static_cast<int>(*count);
    return std::nullopt;
}

} // namespace

std::optional<Failure> readSweepFile(const std::string& path, SweepFile& file,
                                     double keepListingsAtMost) {
    file = SweepFile{};
    file.path = path;
    auto fail = [&](int line, const std::string& what,
                    int exitStatus = USAGE_FAILURE) -> std::optional<Failure> {
        return Failure{path + (line > 0 ? ": line " + std::to_string(line) : std::string()) + ": " +
                           what,
                       exitStatus, line};
    };
    // A file that is missing or cannot be read is an I/O failure (status 1).
    const Result<FileStatus> status = fileStatus(path);
    if (!status) return fail(0, status.failure().message, WRITE_FAILURE);
    if (status->folder()) return fail(0, "is a folder, not a results file");
    // A FIFO or device would block the reader or never end.
    if (!status->regular()) return fail(0, "is not a regular file, not a results file");
    Result<std::unique_ptr<LineSource>> opened = LineSource::open(path);
    if (!opened) return fail(0, opened.failure().message, WRITE_FAILURE);
    LineSource& in = **opened;

    // The settings record beside the results.
    const std::string settingsPath = sweepSettingsPath(path);
    {
        // Opened without waiting: a FIFO that no process writes reads as empty.
        Result<std::string> settingsText = readWholeFile(settingsPath);
        // One that is there but cannot be read is an I/O failure, which a
        // rerun may overcome; one that is missing makes these no sweep's.
        if (!settingsText && pathExists(settingsPath))
            return fail(0,
                        "cannot read its settings record '" + settingsPath +
                            "': " + settingsText.failure().message,
                        WRITE_FAILURE);
        if (!settingsText)
            return fail(0, "no settings record beside it ('" + settingsPath + "': " +
                               settingsText.failure().message + "); not the results of a sweep");
        std::string text = std::move(*settingsText);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        const Json record = Json::parse(text, nullptr, false);
        int count = 0;
        if (record.is_discarded())
            return fail(0, "'" + settingsPath + "' is not JSON; not a sweep's settings record");
        if (auto problem = checkHeader(record, count))
            return fail(0, "'" + settingsPath + "': " + problem->message);
        file.header = text;
        file.best.resize(static_cast<std::size_t>(count));
    }
    const int stages = static_cast<int>(file.best.size());

    std::unordered_map<std::uint32_t, int> seenAt; // seed -> its first line
    SeedResult pending;
    int pendingLine = 0; // first line of the pending seed, 0 when there is none
    std::uint64_t offset = 0;
    std::string text;
    std::string listing;
    std::vector<std::string> pendingListings;
    int number = 0;
    bool whole = true;
    while (in.next(text, whole)) {
        ++number;
        const bool cut = !whole; // the file ends inside this line
        const std::uint64_t end = offset + text.size() + (cut ? 0 : 1);
        const Json record = Json::parse(text, nullptr, false);
        if (record.is_discarded() && cut) {
            // A record cut short by an interrupted write.
            if (pendingLine == 0) pendingLine = number;
            break;
        }
        if (record.is_discarded()) return fail(number, "not JSON");
        std::uint32_t seed = 0;
        StageRecord stage;
        if (auto problem = readStage(record, seed, stage, listing))
            return fail(number, problem->message);

        const Stage expected = Stage::at(static_cast<int>(pending.stages.size()));
        if (pendingLine != 0 && (seed != pending.seed || stage.outcome.stageSize != expected.size))
            return fail(number, "seed " + std::to_string(seed) + " stage " +
                                    std::to_string(stage.outcome.stageSize) + " follows stage " +
                                    std::to_string(Stage::at(expected.index - 1).size) +
                                    " of seed " + std::to_string(pending.seed) +
                                    ", whose later stages are missing");
        if (pendingLine == 0) {
            if (stage.outcome.stageSize != Stage::FIRST_SIZE)
                return fail(number, "seed " + std::to_string(seed) + " starts at stage " +
                                        std::to_string(stage.outcome.stageSize) + ", not 5");
            const auto seen = seenAt.find(seed);
            if (seen != seenAt.end())
                return fail(number, "seed " + std::to_string(seed) +
                                        " appears twice (also at line " +
                                        std::to_string(seen->second) + ")");
            pending = SeedResult{seed, {}};
            pendingListings.clear();
            pendingLine = number;
        }
        if (static_cast<double>(stage.outcome.bestScore) <= keepListingsAtMost)
            stage.listing = listing;
        pending.stages.push_back(std::move(stage));
        pendingListings.push_back(std::move(listing));
        offset = end;
        if (static_cast<int>(pending.stages.size()) < stages) continue;

        // The seed is whole.
        for (std::size_t i = 0; i < pending.stages.size(); ++i) {
            StageBest& best = file.best[i];
            const float score = pending.stages[i].outcome.bestScore;
            if (!best.found || score < best.score || (score == best.score && seed < best.seed))
                best = StageBest{seed, score, std::move(pendingListings[i]), true};
        }
        seenAt.emplace(seed, pendingLine);
        file.seeds.push_back(std::move(pending));
        pending = SeedResult{};
        pendingLine = 0;
        file.wholeLength = end;
    }
    if (in.failure()) return fail(0, in.failure()->message, WRITE_FAILURE);
    file.size = status->size;
    file.tailLine = pendingLine;
    return std::nullopt;
}

nlohmann::ordered_json sweepHeader(const SweepFile& file) {
    return Json::parse(file.header);
}

std::optional<Failure> checkSameExperiment(const Json& a, const Json& b, const char* except) {
    if (a["version"] != b["version"])
        return Failure::usage("made by version " + a["version"].dump() + " and by version " +
                              b["version"].dump());
    const Json& sa = a["settings"];
    const Json& sb = b["settings"];
    for (const auto& [name, value] : sa.items()) {
        if (except != nullptr && name == except) continue;
        if (!sb.contains(name) || sb[name] != value)
            return Failure::usage("setting '" + name + "' is " + value.dump() + " and " +
                                  (sb.contains(name) ? sb[name].dump() : std::string("missing")));
    }
    if (sa.size() != sb.size()) return Failure::usage("the settings name different fields");
    return std::nullopt;
}

} // namespace tolvane
