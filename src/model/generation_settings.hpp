#pragma once

#include <cstdint>

namespace tolvane {

// Shares that steer random generation. Percent choices draw 1..100 and take the
// first choice whose running sum of shares is at least the draw; the last choice
// of each group takes every draw above the others ('S', 'Z', '!'), so
// assignShare, zShare and neShare are printed but never read. The three pool
// counts fill the symbol pool (ExpressionGenerator::fillPool), and generate
// reads the x and digit counts, so one record serves both.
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

// Symbol pool of every program's expression generator. The pool is filled
// with these counts and ExpressionGenerator::generate reads the x and digit
// counts from the settings below, so both come from here.
constexpr int SYMBOL_POOL_SLOTS = 100;
constexpr int POOL_DIGIT_SLOTS = 34;
constexpr int POOL_X_SLOTS = 33;
constexpr int POOL_PAREN_SLOTS = 33;
static_assert(POOL_DIGIT_SLOTS + POOL_X_SLOTS + POOL_PAREN_SLOTS == SYMBOL_POOL_SLOTS,
              "fillPool takes only counts that fill the pool exactly");

constexpr GenerationSettings GENERATION_SETTINGS{
    .ifShare = 50,
    .assignShare = 50,
    .wShare = 25,
    .xShare = 25,
    .yShare = 25,
    .zShare = 25,
    .eqShare = 25,
    .gtShare = 25,
    .ltShare = 25,
    .neShare = 25,
    .expressionLength = 2,
    .xSymbolShare = POOL_X_SLOTS,
    .parenShare = POOL_PAREN_SLOTS,
    .digitShare = POOL_DIGIT_SLOTS,
};

// The name of each field as the command line gives it (--generation
// KEY=VALUE), in the order of the fields.
struct GenerationKey {
    const char* name;
    std::int32_t GenerationSettings::*field;
};
constexpr GenerationKey GENERATION_KEYS[] = {
    {"if", &GenerationSettings::ifShare},
    {"assign", &GenerationSettings::assignShare},
    {"w", &GenerationSettings::wShare},
    {"x", &GenerationSettings::xShare},
    {"y", &GenerationSettings::yShare},
    {"z", &GenerationSettings::zShare},
    {"eq", &GenerationSettings::eqShare},
    {"gt", &GenerationSettings::gtShare},
    {"lt", &GenerationSettings::ltShare},
    {"ne", &GenerationSettings::neShare},
    {"expression_length", &GenerationSettings::expressionLength},
    {"x_symbols", &GenerationSettings::xSymbolShare},
    {"parentheses", &GenerationSettings::parenShare},
    {"digits", &GenerationSettings::digitShare},
};

} // namespace tolvane
