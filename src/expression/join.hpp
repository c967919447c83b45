#pragma once

#include <cstdint>

namespace tolvane {

// A divisor that fails a division: zero, negative zero, or NaN. NaN compares
// unordered, so neither `v == 0` nor `!(v != 0)` would catch it.
inline bool isZeroDivisor(float v) {
    return !(v < 0.0f || v > 0.0f);
}

// How an operand joins what comes before it in its group.
enum class Join : std::uint8_t {
    First,    // first operand of the group
    Divide,   // divides the running quotient
    Multiply, // starts a new factor of the running product
    Add,      // starts a new term, added to the group's sum
    Subtract, // starts a new term, subtracted from the group's sum
    Drop,     // starts a new term that is worked out but not added ("^")
};

} // namespace tolvane
