/*
 * Delivers a verb's finished text to a file or to standard output and turns each failure into a
 * message and an exit status. Texts in memory and in a spool share the same templates, so both
 * follow the same rules. A file is written only after its path has been compared with the
 * command's inputs, and it is replaced as a whole. Callers build the list of inputs with
 * withSettingsRecords, so that settings records are protected like the results files.
 */
#include "cli/commands.hpp"
#include "cli/options.hpp"

#include <cerrno>
#include <cstring>

#include "io/file_identity.hpp"
#include "io/read_file.hpp"
#include "records/sweep_header.hpp"

namespace tolvane {

namespace {

// writeFileFor and writeResultFor of a text in memory or in a spool.
template <class Text>
int writeFileOf(const std::string& verb, const std::string& path, const Text& text,
                const std::vector<std::string>& inputs, std::FILE* err) {
    // With input a.jsonl and output a.jsonl this ends with status 2 before anything is written.
    if (inputNamedBy(path, inputs) != nullptr)
        return verbFailure(err, verb,
                           "'" + path +
                               "' is read by this command; its output is never written "
                               "over its input",
                           2);
    // Written beside it and renamed over it: a write that fails (full disk,
    // size limit) leaves the old file as it was.
    if (auto failure = replaceFile(path, text))
        return verbFailure(err, verb, "cannot write '" + path + "': " + failure->message,
                           failure->status);
    return 0;
}

template <class Text>
int writeResultOf(const std::string& verb, const std::string& path, const Text& text,
                  const std::vector<std::string>& inputs, std::FILE* out, std::FILE* err) {
    // A stream replaces no file, so neither the inputs nor any folders matter here.
    if (path.empty() || path == STANDARD_STREAM) {
        if (writeOutput(out, text)) return 0;
        return verbFailure(
            err, verb, std::string("cannot write to standard output: ") + std::strerror(errno), 1);
    }
    // Refused before a folder on its way is made.
    if (inputNamedBy(path, inputs) != nullptr) return writeFileOf(verb, path, text, inputs, err);
    // Needed before the write, which puts its new file beside the target. writeFileOf then
    // compares the path with the inputs again, now that the folders exist.
    if (auto problem = makeFoldersFor(path)) return verbFailure(err, verb, *problem);
    return writeFileOf(verb, path, text, inputs, err);
}

} // namespace

// Unlike writeResultFor, makes no folders and gives an empty path no special meaning.
int writeFileFor(const std::string& verb, const std::string& path, const std::string& text,
                 const std::vector<std::string>& inputs, std::FILE* err) {
    return writeFileOf(verb, path, text, inputs, err);
}

int writeResultFor(const std::string& verb, const std::string& path, const std::string& text,
                   const std::vector<std::string>& inputs, std::FILE* out, std::FILE* err) {
    return writeResultOf(verb, path, text, inputs, out, err);
}

int writeResultFor(const std::string& verb, const std::string& path, const Spool& text,
                   const std::vector<std::string>& inputs, std::FILE* out, std::FILE* err) {
    return writeResultOf(verb, path, text, inputs, out, err);
}

// Goes through `paths` while `inputs` grows. For a.jsonl the result is that path, then its record
// a.sweep.json; whether the record exists is not looked at.
std::vector<std::string> withSettingsRecords(const std::vector<std::string>& paths) {
    std::vector<std::string> inputs = paths;
    for (const std::string& path : paths)
        inputs.push_back(sweepSettingsPath(path));
    return inputs;
}

// `option` must be a name registered on the command, since CLI11 throws when asked to count an
// unknown one.
std::optional<Failure> emptyPathProblem(const CLI::App& command, const std::string& option,
                                        const std::string& path) {
    if (command.count(option) > 0 && path.empty())
        return Failure::usage(option + ": the path is empty");
    return std::nullopt;
}

} // namespace tolvane
