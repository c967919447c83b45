/*
 * Maps an attempt number to its kind at run time through the configured strategy's own kindOf; a
 * setting outside the four cases is treated as the alternation.
 */
#include "search/strategy.hpp"

namespace tolvane {

AttemptKind attemptKind(const SearchSettings& settings, std::int32_t attempt) {
    switch (settings.strategy) {
    case Strategy::Alternate:
        return AlternateStrategy::kindOf(attempt);
    case Strategy::Restart:
        return RestartStrategy::kindOf(attempt);
    case Strategy::Climb:
        return ClimbStrategy::kindOf(attempt);
    case Strategy::Gp:
        return GpStrategy::kindOf(settings, attempt);
    }
    return AlternateStrategy::kindOf(attempt);
}

} // namespace tolvane
