#pragma once

#include <cstdint>

#include "model/search_settings.hpp"

namespace tolvane {

// What an attempt of a stage can try.
enum class AttemptKind : std::uint8_t {
    Restart,  // a new program of 1 to N instructions
    Mutation, // the stage's best program with one instruction drawn anew
    Child,    // a child of a population's members: any program of 1 to N instructions
};

// What attempt number `attempt` (from 1) of a stage searched with `settings`
// can try, as the strategy (search/strategy.hpp) decides it.
AttemptKind attemptKind(const SearchSettings& settings, std::int32_t attempt);

} // namespace tolvane
