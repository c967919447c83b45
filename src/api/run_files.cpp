/*
 * Decides, before a run or sweep starts, whether the files it would append to can take its
 * records, and makes the folders they need. An existing file is judged by a settings record beside
 * it and by its first line, parsed as JSON. Refusal needs a positive sign: a path whose status
 * cannot be read, or a first line that is no record, passes.
 */
#include "api/run_files.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "io/file_identity.hpp"
#include "io/file_system.hpp"
#include "io/read_file.hpp"
#include "records/sweep_header.hpp"

namespace tolvane {

namespace {

// The first line of the regular file at `path`, at most `limit` bytes of it,
// without waiting; empty when it cannot be read.
std::string firstLine(const std::string& path, std::size_t limit) {
    Result<InputFile> file = InputFile::open(path);
    if (!file) return {};
    std::string line;
    // Besides the newline and the limit, a read that fails or adds nothing ends the loop; without
    // the second test a short file with no newline would loop for ever.
    while (line.size() < limit && line.find('\n') == std::string::npos) {
        const std::size_t before = line.size();
        if (file->readInto(line, std::min<std::size_t>(4096, limit - line.size())) ||
            line.size() == before)
            break;
    }
    const std::size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

} // namespace

std::optional<Failure> appendTargetProblem(const std::string& option, const std::string& path,
                                           AppendedFile kind) {
    if (path.empty() || path == "-") return std::nullopt;
    const Result<FileStatus> status = fileStatus(path);
    if (!status || !status->regular()) return std::nullopt;
    const char* written = kind == AppendedFile::Report   ? "a report"
                          : kind == AppendedFile::RunLog ? "a run log"
                                                         : "a sweep's log";
    const auto refuse = [&](const std::string& what) {
        return Failure::usage(option + ": '" + path + "' is " + what + "; " + written +
                              " is never appended to it");
    };
    const std::string settings = sweepSettingsPath(path);
    const Result<FileStatus> beside = fileStatus(settings);
    // A settings path that leads back to the file itself says nothing about results, so the first
    // line decides then.
    if (beside && beside->regular() && !namesSameFile(settings, path))
        return refuse("the results of a sweep (its settings record is beside it)");
    // This comes after the settings check, so an empty results file with its record beside it is
    // still refused.
    if (status->size == 0) return std::nullopt;
    // A stage record of a results file holds a listing: a line may be long.
    const auto record = nlohmann::json::parse(firstLine(path, 1 << 20), nullptr, false);
    // With exceptions off, text that does not parse gives a discarded value, which is no object
    // and so ends here too.
    if (!record.is_object() || !record.contains("record") || !record["record"].is_string())
        return std::nullopt;
    const std::string name = record["record"].get<std::string>();
    if (name == "sweep") return refuse("a sweep's settings record");
    if (name == "stage") return refuse("the results of a sweep");
    if (name == "sweep_start") {
        if (kind == AppendedFile::SweepLog) return std::nullopt;
        return refuse("a sweep's log");
    }
    if (name == "run_start") {
        if (kind == AppendedFile::RunLog) return std::nullopt;
        return refuse("a run log");
    }
    // Any other record name is refused, so a new kind of record is protected without a change
    // here.
    return refuse("a file of records ('" + name + "')");
}

std::optional<Failure> makeFoldersFor(const std::string& path) {
    if (path == "-") return std::nullopt;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "out.txt" has no parent; "runs/a/out.txt" has "runs/a".
    if (parent.empty()) return std::nullopt;
    if (auto failure = makeFolders(parent.string()))
        return Failure::write("cannot make the folder '" + parent.string() +
                              "': " + failure->message);
    return std::nullopt;
}

} // namespace tolvane
