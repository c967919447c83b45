#pragma once
// A picked program as a formula: its final Y as a function of X, the program
// read in real numbers (no rounding), as text, LaTeX or a SymPy script.

#include <string>
#include <vector>

#include "found/program_pick.hpp"
#include "model/failure.hpp"

namespace tolvane {

enum class FormulaStyle { Text, Latex, Sympy };

// Follows every path of the program from instruction 1 with X unknown and W,
// Y, Z at 0, each instruction's expression read in exact rationals, and each
// jump either decided (its two sides the same on every path here, or a bound
// on X that the path's earlier conditions settle) or split into the path that
// takes it and the one that does not. A straight-line program gives one
// expression; one with jumps a piecewise expression, one piece per path, the
// pieces' conditions those the path met on X (the last piece "otherwise"). A
// path that meets the step limit, or divides by a constant zero, is a piece
// that says so. The header comment says where the float32 program can differ.
// Fails (exit status 2) when the program has more than 256 paths or its
// formula would exceed 200,000 characters.
Result<std::string> programFormula(const PickedProgram& picked, FormulaStyle style);

// A stage's best program as a summary shows it: the listing of its effective
// program (simplifyProgram, checked on the series' inputs) and that program's
// formula in plain text without its header comment, or the line saying why
// it has none.
struct ProgramReading {
    std::string simplified;
    std::string formula;
};
ProgramReading readingOf(const std::vector<Instruction>& instructions, int stepLimit,
                         const std::string& inputSeries, const std::string& outputSeries);

} // namespace tolvane
