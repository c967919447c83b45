#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/failure.hpp"
#include "model/instruction.hpp"

namespace tolvane {

// Reads the C text of `float fSerVivo(float X)` as the listing writes it, one
// line per element of `lines`. The listing writes each expression with its
// input variable in place of x, so that variable is the letter the expression
// holds; an expression of numbers only shows none, and then reads as 'X',
// which lists and runs the same. Of an assignment the listing shows no
// comparison or jump target; they read as '=' and 0, which it never uses.
// Returns the program's instructions 1 to count, in order, or fails at the
// line of `lines` (from 1) where reading stopped.
Result<std::vector<Instruction>> readListing(const std::vector<std::string_view>& lines);

} // namespace tolvane
