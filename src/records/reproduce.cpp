/*
 * Turns recorded settings back into text that a POSIX shell and the tool's command line take.
 * sweepCommand is the outermost step: it puts the seeds and shard before the option words of
 * experimentWords and hands them all to shellCommand, which quotes each with shellWord. Option
 * words stay unquoted until that step, so they are quoted once. The functions share no state.
 */
#include "records/reproduce.hpp"

#include <charconv>

namespace tolvane {

std::string shellWord(const std::string& word) {
    // An empty word must become '', or the shell would drop it and the words after it would move
    // up.
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               ",._+-/=:") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so they are closed, an escaped quote is
        // added and they are opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string shellPath(const std::string& path) {
    // The shell strips quotes before a command sees its words, so quoting alone would leave -x
    // looking like an option.
    return shellWord(path.size() > 1 && path[0] == '-' ? "./" + path : path);
}

std::string shellCommand(const std::vector<std::string>& words) {
    std::string command;
    for (const std::string& word : words) {
        if (!command.empty()) command += ' ';
        command += shellWord(word);
    }
    return command;
}

std::string generationText(const GenerationSettings& generation) {
    std::string text;
    for (const GenerationKey& key : GENERATION_KEYS)
        text += std::string(text.empty() ? "" : ",") + key.name + "=" +
                std::to_string(generation.*key.field);
    return text;
}

std::vector<std::string> experimentWords(const ExperimentSettings& settings) {
    std::vector<std::string> words{"--attempts",
                                   std::to_string(settings.attemptsPerStage),
                                   "--stages",
                                   std::to_string(settings.stages),
                                   "--step-limit",
                                   std::to_string(settings.stepLimit),
                                   "--inputs=" + settings.inputSeries,
                                   "--outputs=" + settings.outputSeries};
    bool fixedShares = true;
    for (const GenerationKey& key : GENERATION_KEYS)
        fixedShares &= settings.generation.*key.field == GENERATION_SETTINGS.*key.field;
    if (!fixedShares) {
        words.emplace_back("--generation");
        words.push_back(generationText(settings.generation));
    }
    if (settings.stopAt) {
        // The shortest decimal that reads back as the same double, without
        // an exponent, as --stop-at takes it.
        char text[400];
        // Without an exponent the largest double takes 309 digits and the smallest 324 decimals,
        // so 400 characters hold any finite one. to_chars writes no terminating zero, hence the
        // string built from both ends.
        const auto end =
            std::to_chars(text, text + sizeof text, *settings.stopAt, std::chars_format::fixed).ptr;
        words.emplace_back("--stop-at");
        words.emplace_back(text, end);
    }
    const SearchSettings& search = settings.search;
    if (search.strategy != Strategy::Alternate)
        words.insert(words.end(), {"--strategy", std::string(strategyName(search.strategy))});
    if (search.strategy == Strategy::Gp)
        words.insert(words.end(), {"--population", std::to_string(search.population),
                                   "--tournament", std::to_string(search.tournament), "--crossover",
                                   std::to_string(search.crossover)});
    return words;
}

std::string sweepCommand(const SweepHeader& header, const std::string& resultsPath) {
    std::vector<std::string> words{"tolvane",           "sweep",   "--seeds",
                                   header.seeds.text(), "--shard", shardText(header.shard)};
    for (std::string& word : experimentWords(header.settings))
        words.push_back(std::move(word));
    words.emplace_back("--out");
    // shellPath has already quoted the path; passed through shellCommand as one more word it would
    // be quoted twice.
    return shellCommand(words) + " " + shellPath(resultsPath);
}

} // namespace tolvane
