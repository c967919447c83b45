// The input split at NUL bytes into command-line words: parsing must not
// crash, and what it accepts must be settings the search can run with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "model/experiment.hpp"
#include "program/program_generation.hpp"
#include "program/target_series.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"tolvane"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0) words.push_back(word);
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());

    tolvane::ExperimentSettings settings;
    tolvane::RunOptions options;
    const tolvane::Result<tolvane::CommandLine> result =
        tolvane::parseCommandLine(static_cast<int>(argv.size()), argv.data(), settings, options);

    if (!result) {
        // A usage error, or a file named by an option (--series) that cannot be read.
        require(result.failure().status == tolvane::USAGE_FAILURE ||
                result.failure().status == tolvane::WRITE_FAILURE);
        require(!result.failure().message.empty());
        return 0;
    }
    if (result->action == tolvane::CommandLine::Action::Exit) {
        require(!result->output.empty());
        return 0;
    }
    require(settings.attemptsPerStage >= 1 && settings.stepLimit >= 1);
    require(settings.stages >= 1 && settings.stages <= tolvane::STAGE_COUNT);
    require(options.jobs >= 1 && options.jobs <= 256);
    require(!options.reportPath.empty());
    require(!tolvane::checkSeriesText(settings.inputSeries).has_value());
    require(!tolvane::checkSeriesText(settings.outputSeries).has_value());
    require(!tolvane::checkGeneration(settings.generation).has_value());
    require(!settings.stopAt ||
            (*settings.stopAt >= 0.0 && *settings.stopAt < tolvane::INITIAL_BEST_SCORE));
    return 0;
}
