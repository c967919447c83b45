#pragma once
// The experiment's own settings from the texts that the command line and the
// Python module both give: the generation shares (KEY=VALUE,...), the score
// that ends a stage and the series from a file. Each reader fails (exit
// status 2) with the one-line problem, naming its option (--generation,
// --stop-at, --series).

#include <optional>
#include <string>

#include "model/failure.hpp"
#include "model/generation_settings.hpp"

namespace tolvane {

// Sets the fields named in `text`, such as "if=30,expression_length=4"; the
// others keep their values. Then checks the whole record as checkGeneration
// does; a refused text changes nothing.
std::optional<Failure> readGenerationText(const std::string& text, GenerationSettings& generation);

// Reads a score for --stop-at: a decimal number of at least 0 and below the
// initial best score.
Result<double> readStopAtText(const std::string& text);

// Reads the file of --series: one row per pair, either CSV whose first line
// is the header "x,y", or two numbers separated by blanks; blank lines are
// skipped. Gives both series as comma-ended texts, as --inputs and --outputs
// take them, and applies their checks. A refused file changes neither.
std::optional<Failure> readSeriesFile(const std::string& path, std::string& inputs,
                                      std::string& outputs);

} // namespace tolvane
