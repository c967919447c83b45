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
};

constexpr Strategy STRATEGIES[] = {Strategy::Alternate, Strategy::Restart, Strategy::Climb};

constexpr std::string_view strategyName(Strategy strategy) {
    switch (strategy) {
    case Strategy::Alternate:
        return "alternate";
    case Strategy::Restart:
        return "restart";
    case Strategy::Climb:
        return "climb";
    }
    return "alternate";
}

constexpr std::optional<Strategy> strategyNamed(std::string_view name) {
    for (const Strategy strategy : STRATEGIES)
        if (strategyName(strategy) == name) return strategy;
    return std::nullopt;
}

// The strategy and its settings.
struct SearchSettings {
    Strategy strategy = Strategy::Alternate;
    constexpr bool operator==(const SearchSettings&) const = default;
};

} // namespace tolvane
