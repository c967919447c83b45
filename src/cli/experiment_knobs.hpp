#pragma once
// The experiment's own settings as options give them: the generation shares
// (--generation KEY=VALUE,...), the score that ends a stage (--stop-at) and
// the series from a file (--series). Each reader returns the one-line problem,
// naming its option, or nothing.

#include <optional>
#include <string>

#include "model/generation_settings.hpp"

namespace tolvane {

// Sets the fields named in `text`, such as "if=30,expression_length=4"; the
// others keep their values. Then checks the whole record as
// checkGenerationSettings does.
std::optional<std::string> readGenerationText(const std::string& text,
                                              GenerationSettings& generation);

// What the generator cannot work with: a negative value, an expression
// length above the longest it builds, pool counts that do not fill the pool's
// 100 slots exactly, or a pool without x or digit slots (no operand to draw).
// Shares that do not add up to 100 are allowed: the running sums decide.
std::optional<std::string> checkGenerationSettings(const GenerationSettings& generation);

// The generation settings as --generation takes them, every key in order.
std::string generationText(const GenerationSettings& generation);

// Reads a score for --stop-at: a decimal number of at least 0 and below the
// initial best score.
std::optional<std::string> readStopAtText(const std::string& text, double& stopAt);

// Reads the file of --series: one row per pair, either CSV whose first line
// is the header "x,y", or two numbers separated by blanks; blank lines are
// skipped. Gives both series as comma-ended texts, as --inputs and --outputs
// take them, and applies their checks.
std::optional<std::string> readSeriesFile(const std::string& path, std::string& inputs,
                                          std::string& outputs);

} // namespace tolvane
