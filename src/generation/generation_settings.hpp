#pragma once

#include <cstdint>

namespace tolvane {

// Shares that steer random generation. Percent choices draw 1..100 and take the
// first choice whose running sum of shares is at least the draw; the last choice
// of each group takes every draw above the others ('S', 'Z', '!'), so
// assignShare, zShare, neShare and parenShare are printed but never read.
struct GenerationSettings {
    std::int32_t ifShare;
    std::int32_t assignShare;
    std::int32_t wShare;
    std::int32_t xShare;
    std::int32_t yShare;
    std::int32_t zShare;
    std::int32_t eqShare;
    std::int32_t gtShare;
    std::int32_t ltShare;
    std::int32_t neShare;
    std::int32_t expressionLength; // length bound L of the expression generator
    std::int32_t xSymbolShare;     // "x" slots of the symbol pool
    std::int32_t parenShare;       // parenthesis slots of the symbol pool
    std::int32_t digitShare;       // digit slots of the symbol pool
};

constexpr GenerationSettings GENERATION_SETTINGS{50, 50, 25, 25, 25, 25, 25,
                                                 25, 25, 25, 2,  33, 33, 34};

} // namespace tolvane
