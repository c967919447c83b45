#include "generation/random_source.hpp"

#include <ctime>

namespace tolvane {

void RandomSource::replay(std::span<const int> draws) {
    script_ = draws.empty() ? nullptr : draws.data();
    scriptSize_ = draws.size();
    scriptPos_ = 0;
}

int RandomSource::nextScripted() {
    int draw = script_[scriptPos_++];
    if (scriptPos_ == scriptSize_) script_ = nullptr;
    return draw;
}

std::uint32_t clockSeed() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
}

void reseedFromClock(RandomSource& random) {
    random.seed(clockSeed());
}

} // namespace tolvane
