#pragma once

namespace tolvane {

// Most instructions a program can hold; the search makes at most 60.
constexpr int PROGRAM_CAPACITY = 66;

// Result of a run that failed: too many steps, a division by zero, or a value
// outside (-PENALTY, PENALTY).
constexpr float PENALTY = 9999999.0f;

} // namespace tolvane
