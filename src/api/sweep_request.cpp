/*
 * Checks and prepares the files of a sweep, then hands its settings to runSweep. The first problem
 * found becomes the failure of the result, and the sweep is not started.
 */
#include "api/sweep_request.hpp"

#include <optional>
#include <string>

#include "api/run_files.hpp"
#include "io/file_identity.hpp"
#include "io/file_system.hpp"
#include "records/sweep_header.hpp"

namespace tolvane {

namespace {

// The log is checked before any folder is made, so a refused log leaves no new folders behind.
std::optional<Failure> sweepFilesProblem(const SweepSettings& settings) {
    if (auto problem = appendTargetProblem("--log", settings.logPath, AppendedFile::SweepLog))
        return problem;
    // One file as two would interleave records that no reader reads.
    if (!settings.logPath.empty() &&
        inputNamedBy(settings.logPath, {settings.outPath, settings.settingsBeside
                                                              ? sweepSettingsPath(settings.outPath)
                                                              : std::string()}) != nullptr)
        return Failure::usage("--log: '" + settings.logPath +
                              "' is the results file or its settings record; give the log a "
                              "file of its own");
    for (const std::string& path : {settings.outPath, settings.logPath})
        if (!path.empty())
            if (auto problem = makeFoldersFor(path)) return problem;
    if (!settings.reportsFolder.empty()) {
        // Tested before the folders are made, so that a file of this name is reported as a usage
        // error and not as a folder that could not be made.
        if (pathExists(settings.reportsFolder) && !isFolder(settings.reportsFolder))
            return Failure::usage("--reports: '" + settings.reportsFolder + "' is not a folder");
        // makeFoldersFor makes the parent of its path; with "/." added, "reports/." has the parent
        // "reports", so the folder itself is made.
        if (auto problem = makeFoldersFor(settings.reportsFolder + "/.")) return problem;
    }
    return std::nullopt;
}

} // namespace

SweepResult runSweepRequest(const SweepSettings& settings, std::FILE* progress) {
    if (auto problem = sweepFilesProblem(settings)) {
        SweepResult refused;
        refused.failure = std::move(problem);
        return refused;
    }
    return runSweep(settings, progress);
}

} // namespace tolvane
