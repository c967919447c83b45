#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

// How a stage chooses the programs it tries.
enum class Strategy : std::uint8_t {
    Alternate, // odd attempts restart, even ones mutate the stage's best (the default)
    Restart,   // every attempt is a new program
    Climb,     // attempt 1 is a new program, every later one mutates the stage's best
    Gp,        // a steady-state population with tournaments and two-point crossover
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

// The genetic search's settings; they mean nothing to the other strategies.
struct GpSettings {
    std::int32_t population = 100; // programs, 1 and up
    std::int32_t tournament = 4;   // programs drawn per tournament, 1 to population
    std::int32_t crossover = 90;   // percent of children made by crossover, 0 to 100
    constexpr bool operator==(const GpSettings&) const = default;
};

constexpr GpSettings GP_SETTINGS{};
constexpr std::int32_t GP_POPULATION_LIMIT = 100000;

// The strategy and its settings.
struct SearchSettings {
    Strategy strategy = Strategy::Alternate;
    GpSettings gp;
    constexpr bool operator==(const SearchSettings&) const = default;
};

} // namespace tolvane
