/*
 * Loads a sweep's results file and checks it against the settings record beside it. The settings
 * come first, because they fix how many stages make up a seed and which seeds belong to the file's
 * shard. Lines are then gathered into one pending seed, which enters the results and the best
 * programs only once all its stages are there. An unfinished seed at the end is no failure: its
 * first line and the length of the whole part before it are reported.
 */
#include "records/sweep_file.hpp"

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
#include "model/stage.hpp"
#include "records/stage_record.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

Result<SweepHeader> readSettingsBeside(const std::string& resultsPath) {
    const std::string settingsPath = sweepSettingsPath(resultsPath);
    // Opened without waiting: a FIFO that no process writes reads as empty.
    Result<std::string> settingsText = readWholeFile(settingsPath);
    // One that is there but cannot be read is an I/O failure, which a rerun
    // may overcome; one that is missing makes the results no sweep's.
    if (!settingsText && pathExists(settingsPath))
        return Failure::write("cannot read its settings record '" + settingsPath +
                              "': " + settingsText.failure().message);
    if (!settingsText)
        return Failure::usage("no settings record beside it ('" + settingsPath + "': " +
                              settingsText.failure().message + "); not the results of a sweep");
    std::string text = std::move(*settingsText);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // With exceptions turned off, parse returns a discarded value for bad JSON, which has to be
    // tested before the record is used.
    const Json record = Json::parse(text, nullptr, false);
    if (record.is_discarded())
        return Failure::usage("'" + settingsPath + "' is not JSON; not a sweep's settings record");
    Result<SweepHeader> header = readSweepHeader(record);
    if (!header) return Failure::usage("'" + settingsPath + "': " + header.failure().message);
    return header;
}

std::optional<Failure> readSweepFile(const std::string& path, SweepFile& file,
                                     const KeepListing& keepListing) {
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
    Result<SweepHeader> header = readSettingsBeside(path);
    // Passes the status on as it is, so that settings that cannot be read stay distinct from
    // settings that are missing or wrong.
    if (!header) return fail(0, header.failure().message, header.failure().status);
    file.header = std::move(*header);
    file.best.resize(static_cast<std::size_t>(file.header.settings.stages));
    const int stages = static_cast<int>(file.best.size());
    // The seeds this file's sweep runs: its shard of its list.
    const SeedList ownSeeds =
        file.header.seeds.shard(file.header.shard.index, file.header.shard.count);

    std::unordered_map<std::uint32_t, int> seenAt; // seed -> its first line
    SeedResult pending;
    int pendingLine = 0; // first line of the pending seed, 0 when there is none
    std::uint64_t offset = 0;
    std::string text;
    // Listings wait beside the pending seed, by stage index, because whether one is a best is
    // decided only when the seed is whole.
    std::vector<std::string> pendingListings;
    int number = 0;
    bool whole = true;
    while (in.next(text, whole)) {
        ++number;
        const bool cut = !whole; // the file ends inside this line
        // The byte just after this line, counting its line feed when there is one.
        const std::uint64_t end = offset + text.size() + (cut ? 0 : 1);
        const Json record = Json::parse(text, nullptr, false);
        // Bad JSON is forgiven only on a last line without a line feed. When that line is itself
        // the start of a seed, its number is noted so that tailLine still points to it. A last
        // line that parses is a full record and is handled like the others.
        if (record.is_discarded() && cut) {
            // A record cut short by an interrupted write.
            if (pendingLine == 0) pendingLine = number;
            break;
        }
        if (record.is_discarded()) return fail(number, "not JSON");
        StageRecord stage;
        if (auto problem = readStageRecord(record, stage)) return fail(number, problem->message);
        const std::uint32_t seed = stage.outcome.seed;
        if (!ownSeeds.contains(seed))
            return fail(number, "seed " + std::to_string(seed) +
                                    " is not one of the sweep's seeds (" +
                                    file.header.seeds.text() + ", shard " +
                                    shardText(file.header.shard) + " of them)");

        const Stage expected = Stage::at(static_cast<int>(pending.stages.size()));
        // Within a seed the stages must follow each other without gaps, and no other seed may come
        // between. A pending seed has at least one stage, so expected.index - 1 in the message is
        // a valid index.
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
            // seenAt holds finished seeds only, which is enough: a new seed cannot start while
            // another is pending.
            const auto seen = seenAt.find(seed);
            if (seen != seenAt.end())
                return fail(number, "seed " + std::to_string(seed) +
                                        " appears twice (also at line " +
                                        std::to_string(seen->second) + ")");
            pending = SeedResult{seed, {}};
            pendingListings.clear();
            pendingLine = number;
        }
        std::string listing = std::move(stage.listing);
        stage.listing.clear();
        // The callback sees the stage with an empty listing and decides from its other fields; a
        // listing it declines is still held for the choice of the best.
        if (keepListing && keepListing(stage)) stage.listing = listing;
        pending.stages.push_back(std::move(stage));
        pendingListings.push_back(std::move(listing));
        offset = end;
        if (static_cast<int>(pending.stages.size()) < stages) continue;

        // The seed is whole.
        for (std::size_t i = 0; i < pending.stages.size(); ++i) {
            StageBest& best = file.best[i];
            const float score = pending.stages[i].outcome.bestScore;
            // Equal scores go to the lower seed, so the result does not depend on the order of the
            // seeds in the file: with 12.5 from seed 7 and later from seed 3, seed 3 wins.
            if (!best.found || score < best.score || (score == best.score && seed < best.seed))
                best = StageBest{seed, score, std::move(pendingListings[i]), true};
        }
        seenAt.emplace(seed, pendingLine);
        file.seeds.push_back(std::move(pending));
        pending = SeedResult{};
        pendingLine = 0;
        // Moves only when a seed is complete, so the bytes up to here hold whole seeds and those
        // beyond belong to the unfinished one.
        file.wholeLength = end;
        // True only when the file ends right after this record without a line feed; text appended
        // then would run into the same line.
        file.lineFeedMissing = cut;
    }
    // A read error ends the loop just as the end of the file does, so it must be told apart here
    // before the results count as complete.
    if (in.failure()) return fail(0, in.failure()->message, WRITE_FAILURE);
    file.size = status->size;
    // 0 when the file ends with a whole seed, or holds none at all.
    file.tailLine = pendingLine;
    return std::nullopt;
}

} // namespace tolvane
