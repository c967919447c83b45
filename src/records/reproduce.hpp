#pragma once
// How to run again what records hold: the experiment's settings as the
// command line's options, and commands quoted for a POSIX shell, so that a
// command shown on a page or in a note can be pasted as it is.

#include <string>
#include <vector>

#include "model/experiment.hpp"
#include "model/generation_settings.hpp"
#include "records/sweep_header.hpp"

namespace tolvane {

// A word for a POSIX shell: as it is when every character is one no shell
// gives a meaning to (letters, digits and , . _ + - / = :), else in single
// quotes, a quote in it written '\''.
std::string shellWord(const std::string& word);

// A path as a shell word that no command takes for an option: a relative
// path that starts with "-" gets "./" before it ("-" alone, the standard
// stream, stays).
std::string shellPath(const std::string& path);

// The words joined by spaces, each a shellWord.
std::string shellCommand(const std::vector<std::string>& words);

// The generation settings as --generation takes them, every key in order.
std::string generationText(const GenerationSettings& generation);

// The options that make the experiment of `settings`, as separate words:
// --attempts, --stages, --step-limit, --inputs=, --outputs=, and --generation
// and --stop-at when the settings have other shares than the fixed
// experiment's or a stop score.
std::vector<std::string> experimentWords(const ExperimentSettings& settings);

// The command that runs the sweep of `header` into `resultsPath` again,
// giving the same records: "tolvane sweep --seeds ... --shard K/N" with the
// experiment's options and "--out", every word quoted for a POSIX shell.
std::string sweepCommand(const SweepHeader& header, const std::string& resultsPath);

} // namespace tolvane
