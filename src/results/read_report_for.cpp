/*
 * Reads a report for a command; on failure it hands verbFailure the reason, with the line number
 * if that is above 0, and returns nothing.
 */
#include "results/commands.hpp"

namespace tolvane {

std::optional<Report> readReportFor(const std::string& verb, const std::string& path,
                                    std::FILE* err) {
    ReportReading reading = readReportFile(path);
    if (!reading.error) return std::move(reading.report);
    const ReportReadError& error = *reading.error;
    const std::string where = error.line > 0 ? path + ":" + std::to_string(error.line) : path;
    verbFailure(err, verb, where + ": " + error.message, 2);
    return std::nullopt;
}

} // namespace tolvane
