/*
 * Builds the lines of a sweep's log: each function starts a record of its own kind, adds the
 * fields in the order they are to appear and ends it through one shared helper. The text is
 * returned, not written anywhere. An empty reports folder, report or reason, or a signal of 0,
 * leaves its field out.
 */
#include "records/sweep_log.hpp"

#include <chrono>
#include <cmath>

#include "records/record_json.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace {

std::string line(const Json& record) {
    return jsonLine(record) + "\n";
}

} // namespace

std::string sweepStartLine(const SweepHeader& header, int jobs, const std::string& output,
                           const std::string& reportsFolder) {
    Json record = recordJson("sweep_start");
    // The header's fields, with the time after the version.
    record["version"] = header.version;
    // addSweepHeaderFields sets "version" a second time, but a name already in an ordered_json
    // keeps its place, so the time stays right after it.
    record["time"] = utcTime(std::chrono::system_clock::now());
    addSweepHeaderFields(record, header);
    record["jobs"] = jobs;
    record["output"] = output;
    if (!reportsFolder.empty()) record["reports"] = reportsFolder;
    return line(record);
}

std::string seedEndLine(std::uint32_t seed, const std::string& report, double seconds) {
    Json record = recordJson("seed_end");
    record["seed"] = seed;
    if (!report.empty()) record["report"] = report;
    // Rounded to whole microseconds: 1.23456789 becomes 1.234568.
    record["seconds"] = std::round(seconds * 1e6) / 1e6;
    return line(record);
}

std::string sweepEndLine(const char* status, const std::string& reason, int signal,
                         std::uint64_t ran, std::uint64_t skipped) {
    Json record = recordJson("sweep_end");
    record["time"] = utcTime(std::chrono::system_clock::now());
    record["status"] = status;
    if (!reason.empty()) record["reason"] = reason;
    if (signal != 0) record["signal"] = signal;
    record["ran"] = ran;
    record["skipped"] = skipped;
    return line(record);
}

} // namespace tolvane
