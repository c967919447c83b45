/*
 * Reads a comma-separated list of integers into the inputs or the outputs, as the selector says,
 * converting each token to a 32-bit value held within range. A token is stored only once a comma
 * ends it.
 */
#include "driver/target_series.hpp"

#include <cstdint>

namespace tolvane {

std::int32_t parseSeriesToken(const char* token) {
    const char* p = token;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Capping at 2^31 keeps long digit strings from overflowing and still lets -2147483648
        // through; a positive 2147483648 becomes INT32_MAX below.
        if (magnitude > INT32_MAX + std::int64_t{1}) magnitude = INT32_MAX + std::int64_t{1};
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

void TargetSeries::parse(const char* text, int selector) {
    std::int32_t* values = selector == INPUTS ? inputs : selector == OUTPUTS ? outputs : nullptr;
    std::int32_t* valueCount = selector == INPUTS    ? &inputCount
                               : selector == OUTPUTS ? &outputCount
                                                     : nullptr;
    // A new parse replaces the chosen series; an unknown selector leaves both as they were.
    if (valueCount != nullptr) *valueCount = 0;

    char token[TOKEN_CAPACITY + 1] = {};
    int length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ',') {
            if (length < TOKEN_CAPACITY) token[length++] = *p;
            continue;
        }
        // Empty tokens take no slot: "4,,7," stores 4 and 7.
        if (length == 0) continue;
        token[length] = '\0';
        length = 0;
        if (values == nullptr || *valueCount == CAPACITY) continue;
        values[(*valueCount)++] = parseSeriesToken(token);
    }
}

} // namespace tolvane
