#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// How a stage chooses the programs it tries.
enum class Strategy : std::uint8_t {
    Alternate, // odd attempts restart, even ones mutate the stage's best (the default)
    Restart,   // every attempt is a new program
    Climb,     // attempt 1 is a new program, every later one mutates the stage's best
    Gp,        // a steady-state population bred by tournament, crossover and mutation
};

constexpr Strategy STRATEGIES[] = {Strategy::Alternate, Strategy::Restart, Strategy::Climb,
                                   Strategy::Gp};

constexpr std::string_view strategyName(Strategy strategy) {
    switch (strategy) {
    case Strategy::Alternate:
        return "alternate";
    case Strategy::Restart:
        return "restart";
    case Strategy::Climb:
        return "climb";
    case Strategy::Gp:
        return "gp";
    }
    return "alternate";
}

constexpr std::optional<Strategy> strategyNamed(std::string_view name) {
    for (const Strategy strategy : STRATEGIES)
        if (strategyName(strategy) == name) return strategy;
    return std::nullopt;
}

// The gp strategy's settings, by default and at most. A population is chosen
// from by draws of 0 to 32767, and each member keeps a whole program, so it
// is bounded well below that.
constexpr std::int32_t GP_POPULATION = 100;
constexpr std::int32_t GP_TOURNAMENT = 4;
constexpr std::int32_t GP_CROSSOVER = 90;
constexpr std::int32_t GP_MAX_POPULATION = 10000;

// The strategy and its settings. The gp settings mean something only for
// Strategy::Gp; every other strategy keeps them at their defaults, so that
// equal settings are equal searches.
struct SearchSettings {
    Strategy strategy = Strategy::Alternate;
    std::int32_t population = GP_POPULATION; // members, 1 to GP_MAX_POPULATION
    std::int32_t tournament = GP_TOURNAMENT; // members drawn per tournament, 1 to population
    std::int32_t crossover = GP_CROSSOVER;   // percent of children made by crossover, 0 to 100
    constexpr bool operator==(const SearchSettings&) const = default;
};

// Why `search` is no search a run makes (a message naming the setting as
// --population, --tournament or --crossover name it), or empty when it is one.
constexpr std::string_view searchProblem(const SearchSettings& search) {
    if (search.strategy != Strategy::Gp) {
        if (search.population != GP_POPULATION || search.tournament != GP_TOURNAMENT ||
            search.crossover != GP_CROSSOVER)
            return "--population, --tournament and --crossover are settings of --strategy gp";
        return {};
    }
    if (search.population < 1 || search.population > GP_MAX_POPULATION)
        return "--population: a population of 1 to 10000 members";
    if (search.tournament < 1 || search.tournament > search.population)
        return "--tournament: a tournament draws 1 to the population's members";
    if (search.crossover < 0 || search.crossover > 100)
        return "--crossover: a share of 0 to 100 percent";
    return {};
}

} // namespace tolvane

namespace tolvane {

// The search as a subtitle names it after other settings: nothing for the
// default, else ", strategy NAME" and the gp settings.
inline std::string searchText(const SearchSettings& search) {
    if (search.strategy == Strategy::Alternate) return {};
    std::string text = ", strategy " + std::string(strategyName(search.strategy));
    if (search.strategy == Strategy::Gp)
        text += " (population " + std::to_string(search.population) + ", tournament " +
                std::to_string(search.tournament) + ", crossover " +
                std::to_string(search.crossover) + "%)";
    return text;
}

} // namespace tolvane
