/*
 * Turns log files into a list of runs and answers which seed each stage of a report's given run
 * had. Reading goes line by line through readLogRecords, which checks each record's shape before a
 * callback sees it; RunSeeds::read is such a callback and appends to runs_. seedsOf then walks
 * runs_ in that order and counts the entries whose report is the asked file. Logs must therefore
 * be read before the lookup and in the order of their runs, since a run's number is only its place
 * among the matches.
 */
#include "results/run_seeds.hpp"
#include "model/stage.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "io/file_identity.hpp"
#include "io/line_source.hpp"
#include "model/experiment.hpp"
#include "records/record_json.hpp"

namespace tolvane {

namespace {

using Json = nlohmann::ordered_json;

std::optional<std::uint32_t> seedField(const Json& record) {
    const auto it = record.find("seed");
    return it == record.end() ? std::nullopt : logSeed(*it);
}

// Whether the log's `named` report (as the run was given it, in its own
// folder or beside the log) is the file `path`.
bool sameFile(const std::string& named, const std::string& logFolder, const std::string& path) {
    namespace fs = std::filesystem;
    // A relative name is tried from the current folder first, then from the log's folder. An
    // absolute name leaves the loop after one try, because joining it to a folder gives the same
    // path again.
    for (const fs::path& candidate : {fs::path(named), fs::path(logFolder) / named}) {
        if (namesSameFile(candidate.string(), path)) return true;
        if (fs::path(named).is_absolute()) break;
    }
    return false;
}

} // namespace

bool logNamesFile(const std::string& named, const std::string& logFolder, const std::string& path) {
    return sameFile(named, logFolder, path);
}

// The parser stores a non-negative integer as unsigned, so a negative number, a fraction or a
// string is turned away by the type test. The range test runs on 64 bits before the narrowing:
// 4294967295 passes, while 4294967296 gives nothing instead of wrapping to 0.
std::optional<std::uint32_t> logSeed(const Json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::optional<Failure> readLogRecords(const std::string& logPath, const LogRecordReader& each) {
    // Opened without waiting: a FIFO that no process writes reads as empty.
    Result<std::unique_ptr<LineSource>> source = LineSource::open(logPath);
    if (!source) return source.failure();
    LineSource& in = **source;
    std::string text;
    int number = 0;
    bool whole = true;
    while (in.next(text, whole)) {
        ++number;
        // With exceptions off, bad text comes back as a discarded value, so a broken line is
        // handled here as an ordinary case.
        const Json record = Json::parse(text, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            // Only a line that is both unfinished and unreadable ends the log quietly. An
            // unfinished line that still parses as an object goes through the checks below like
            // the others.
            if (!whole) break; // a line cut short by a kill
            return Failure{"line " + std::to_string(number) + ": not JSON; not a log",
                           USAGE_FAILURE, number};
        }
        const auto kind = record.find("record");
        if (kind == record.end() || !kind->is_string())
            return Failure{"line " + std::to_string(number) + ": no 'record' field; not a log",
                           USAGE_FAILURE, number};
        // A record of another version of the format may mean other things
        // by the same fields: read as this one's, it would be misread.
        const auto version = record.find("format_version");
        if (version == record.end() || *version != FORMAT_VERSION)
            return Failure{
                "line " + std::to_string(number) + ": format_version " +
                    (version == record.end() ? std::string("missing") : version->dump()) +
                    ", where this tolvane reads version " + std::to_string(FORMAT_VERSION) +
                    " only",
                USAGE_FAILURE, number};
        if (auto failure = each(number, record, kind->get<std::string>())) return failure;
    }
    // The loop also ends when the source fails, so the source is asked here whether it reached the
    // end or broke off.
    return in.failure();
}

std::optional<Failure> RunSeeds::read(const std::string& logPath) {
    const std::string folder = std::filesystem::path(logPath).parent_path().string();
    // Points into runs_, which may move its elements when it grows. Each push_back below is
    // therefore followed by setting this pointer anew or clearing it.
    LoggedRun* current = nullptr;
    return readLogRecords(logPath, [&](int, const Json& record, const std::string& name) {
        const auto report = record.find("report");
        const bool hasReport = report != record.end() && report->is_string();
        if (name == "run_start" && hasReport) {
            runs_.push_back({report->get<std::string>(), folder, std::nullopt, {}});
            current = &runs_.back();
        } else if (name == "stage_start" && current != nullptr) {
            const auto stage = record.find("stage");
            const auto seed = seedField(record);
            if (stage != record.end() && stage->is_number_integer() && seed)
                current->stages[stage->get<int>()] = *seed;
        } else if (name == "seed_end" && hasReport) {
            if (const auto seed = seedField(record))
                runs_.push_back({report->get<std::string>(), folder, seed, {}});
            // Cleared even when the seed was unusable, so a later stage_start is not added to an
            // earlier run.
            current = nullptr;
        }
        return std::optional<Failure>();
    });
}

std::map<int, std::uint32_t> RunSeeds::seedsOf(const std::string& reportPath, int run) const {
    int seen = 0;
    for (const LoggedRun& logged : runs_) {
        // The order of the two tests matters: seen grows only for a run of this report. With
        // reports A, B, A and run 2 of A, the counts go 1, 1, 2 and the third entry is taken.
        if (!sameFile(logged.report, logged.logFolder, reportPath) || ++seen != run) continue;
        if (!logged.everyStage) return logged.stages;
        std::map<int, std::uint32_t> all;
        // A sweep's single seed is spread over all stage sizes, so callers get the same kind of
        // map from either kind of log.
        for (int index = 0; index < STAGE_COUNT; ++index)
            all[Stage::at(index).size] = *logged.everyStage;
        return all;
    }
    return {};
}

} // namespace tolvane
