#include "cli/entry.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "api/experiment_request.hpp"
#include "cli/command_line.hpp"
#include "cli/options.hpp"
#include "experiment/run_experiment.hpp"
#include "io/file_identity.hpp"
#include "io/printable.hpp"
#include "io/stop_signals.hpp"

namespace tolvane {

namespace {

// Prints a text for stdout; exit status 1 with one line when stdout fails.
int printOrFail(const std::string& text, std::FILE* out = stdout, std::FILE* err = stderr) {
    if (writeOutput(out, text)) return 0;
    (void)std::fprintf(err, "tolvane: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

// The experiment's one line of failure; returns its status.
int printFailure(const Failure& failure) {
    (void)std::fprintf(stderr, "tolvane: %s\n", failureLine(failure).c_str());
    return failure.status;
}

// The list of verbs for the end of the experiment's help.
std::string verbList(std::span<const VerbEntry> verbs) {
    if (verbs.empty()) return "";
    std::size_t width = 0;
    for (const VerbEntry& verb : verbs)
        width = std::max(width, std::strlen(verb.name));
    std::string text = "Subcommands (tolvane VERB --help tells more of each):\n";
    for (const VerbEntry& verb : verbs) {
        text += "  ";
        text += verb.name;
        text += std::string(width + 2 - std::strlen(verb.name), ' ');
        text += verb.description;
        text += '\n';
    }
    return text;
}

int runVerb(const VerbEntry& entry, int argc, const char* const* argv, std::FILE* out,
            std::FILE* err, const std::atomic<int>* stop, std::string* collected) {
    CLI::App app{"", "tolvane"};
    app.formatter(plainHelpFormatter());
    CLI::App* command = app.add_subcommand(entry.name, entry.description);
    app.require_subcommand(1);
    const std::unique_ptr<Verb> verb = entry.make(*command);
    verb->watchStop(stop);
    verb->collectInto(collected);
    // Stops held back since the start, now that the verb is known: the sweep
    // takes them from here on (also while it reads its options and files);
    // the other verbs let them end the process.
    if (verb->handlesStops() && stop == nullptr)
        installStopHandlers();
    else
        releaseStopSignals();
    const std::string help = std::string("tolvane ") + entry.name + " --help";
    const std::vector<std::string> words(argv + 2, argv + argc);
    if (auto flag = flagWithValue(*command, words))
        return verbFailure(err, entry.name, *flag + ": takes no value (see " + help + ")", 2);
    if (auto missing = optionWithoutValue(*command, words))
        return verbFailure(err, entry.name, *missing + ": needs a value (see " + help + ")", 2);
    if (auto unknown = unknownOption(*command, words))
        return verbFailure(err, entry.name, "unknown option '" + *unknown + "' (see " + help + ")",
                           2);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The help of the subcommand, which app.help() hands on to.
        if (e.get_exit_code() == 0) return printOrFail(app.help(), out, err);
        return verbFailure(err, entry.name, describeParseError(e, *command, help), 2);
    }
    try {
        return verb->run(out, err);
    } catch (const std::bad_alloc&) {
        // An input larger than the memory this process may have.
        return verbFailure(err, entry.name, "out of memory", 1);
    }
}

} // namespace

std::string failureLine(const Failure& failure) {
    // The message may quote the user's paths as given: shown escaped, once.
    return printableText(failure.message);
}

namespace {

int runExperimentCommand(int argc, const char* const* argv, std::span<const VerbEntry> verbs) {
    // Ctrl-C, SIGTERM and SIGHUP stop the experiment between attempts, with
    // exit status 128 + the signal's number; one that comes while the options
    // and files are read is kept for the run's start. (The verbs keep the
    // default actions, but for sweep, which stops between attempts too.)
    installStopHandlers();
    ExperimentSettings settings;
    RunOptions options;
    std::string names;
    for (const VerbEntry& verb : verbs)
        names += (names.empty() ? "" : ", ") + std::string(verb.name);
    const Result<CommandLine> command =
        parseCommandLine(argc, argv, settings, options, verbList(verbs), names);
    if (!command) return printFailure(command.failure());
    if (!command->output.empty() && printOrFail(command->output) != 0) return 1;
    if (command->action == CommandLine::Action::Exit) return 0;

    const ExperimentOutcome outcome =
        runExperimentRequest({settings, options}, nullptr, stderr, &stopSignal());
    if (outcome.refused) return printFailure(*outcome.refused);
    const ExperimentResult& result = outcome.result;
    int status = 0;
    if (result.failure) status = printFailure(*result.failure);
    if (outcome.logFailure) status = printFailure(*outcome.logFailure);
    if (status == 0 && result.stopSignal != 0) {
        (void)std::fprintf(stderr, "tolvane: %s\n", describeStop(result, settings).c_str());
        status = 128 + result.stopSignal;
    }
    return status;
}

} // namespace

int runVerbCommand(int argc, const char* const* argv, std::span<const VerbEntry> verbs,
                   std::FILE* out, std::FILE* err, const std::atomic<int>* stop,
                   std::string* collected) {
    if (argc > 1) {
        const std::string_view first = argv[1];
        for (const VerbEntry& verb : verbs)
            if (first == verb.name) return runVerb(verb, argc, argv, out, err, stop, collected);
    }
    return -1;
}

int runCommandLine(int argc, const char* const* argv, std::span<const VerbEntry> verbs) {
    const int status = runVerbCommand(argc, argv, verbs, stdout, stderr);
    return status >= 0 ? status : runExperimentCommand(argc, argv, verbs);
}

} // namespace tolvane
