/*
 * Seeds taken within the same second are equal, through truncation.
 */
#include "generation/random_source.hpp"

#include <ctime>

namespace tolvane {

std::uint32_t clockSeed() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
}

} // namespace tolvane
