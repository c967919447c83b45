#pragma once
// The effective program: a program without the instructions that cannot
// change its result.

#include <string>
#include <vector>

#include "model/instruction.hpp"

namespace tolvane {

struct Simplification {
    std::vector<Instruction> instructions; // the effective program, renumbered
    int original = 0;                      // instructions before
    // Removed: instructions no run can reach, conditional jumps that change
    // nothing (to the next instruction, or never taken), assignments whose
    // value no path reads.
    int unreachable = 0;
    int idleJumps = 0;
    int deadAssignments = 0;
    // Removals found but not made, because the result differed on a checked
    // input: the instruction's evaluation penalises there, or the steps it
    // took counted against the limit.
    int refused = 0;
    // Of those, expression rewrites (none, unless a rewrite rule has a fault).
    int rewritesRefused = 0;
    // Expressions of the effective program rewritten to shorter ones of the
    // same value (see rewriteExpression), numbered as in the original program; the listing's
    // texts of the instruction before and after ("X = ((W-W))", "X = 0").
    struct Rewrite {
        int instruction = 0;
        std::string before;
        std::string after;
        std::vector<std::string> rules;
    };
    std::vector<Rewrite> rewrites;
    // The rewrites hold for finite inputs only: none is made when a checked
    // input is infinite.
    bool rewritesSkipped = false;
    // Nothing was left: a program of no instructions leaves Y at 0, which
    // the one instruction "Y = 0" lists and runs the same.
    bool emptied = false;
};

// Rewrites each expression to a shorter one that computes the same float on
// every run, then finds the instructions that cannot change what the program
// computes, by
// following what each instruction can reach (with the values that are the
// same on every run: W, Y and Z start at 0) and which variable values are
// read on some path, and removes them. A removal is kept only when the
// program then gives the same Y (bit for bit) and the same penalty as the
// original on every one of `checkInputs`.
Simplification simplifyProgram(const std::vector<Instruction>& instructions, int stepLimit,
                               const std::vector<float>& checkInputs);

// How many instructions of the program are effective: those that
// simplifyProgram keeps (0 when none is).
inline int effectiveSize(const Simplification& simplification) {
    return simplification.emptied ? 0 : static_cast<int>(simplification.instructions.size());
}

// The effective size of a program of a run with this step limit and series,
// checked on the series' inputs: the column of summary and sweep-summary.
int effectiveSize(const std::vector<Instruction>& instructions, int stepLimit,
                  const std::string& inputSeries, const std::string& outputSeries);

// The C listing of a program, as a report writes it.
std::string listingOf(const std::vector<Instruction>& instructions);

} // namespace tolvane
