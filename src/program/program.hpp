#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "expression/compiled_expression.hpp"
#include "generation/expression_generator.hpp"
#include "generation/random_source.hpp"
#include "model/generation_settings.hpp"
#include "model/instruction.hpp"
#include "model/program_limits.hpp"
#include "program/interpreter.hpp"

namespace tolvane {

// The first argument of Program::generate.
constexpr bool RANDOM_SIZE = true; // a random count of 1 to the size
constexpr bool EXACT_SIZE = false; // a count of exactly the size

// The C text of a listing around its numbered instruction lines ("1: Y = X;").
constexpr const char* LISTING_OPENING = "float fSerVivo(float X)\n{\nfloat W=0, Y=0, Z=0;\n\n";
constexpr const char* LISTING_CLOSING = "return Y;\n}\n";

// The candidate program. Instructions are numbered from 1, so slot 0 of each
// array is never used; slots above `count` may hold leftovers of a longer program.
struct Program {
    std::array<Instruction, PROGRAM_CAPACITY + 1> instructions{};
    std::array<CompiledExpression, PROGRAM_CAPACITY + 1> compiled{};
    ExpressionGenerator generator{};
    std::int32_t count = 0;
    std::int32_t stepLimit = 0;

    // Gives the program a new count (`size`, or a random 1 to `size` when
    // `randomSize` is set) and fills slots 1 to count with random instructions.
    // `random` is a RandomSource (instantiated in generation/); tests may pass
    // draws of their own choosing, including program/program_generation.hpp.
    template <class Source>
    void generate(bool randomSize, int size, const GenerationSettings& settings, Source& random);
    // Fills one slot with a random instruction whose jump target lies in
    // 0..instructionCount-1.
    template <class Source>
    void generateInstruction(int slot, int instructionCount, const GenerationSettings& settings,
                             Source& random);

    // Compiles the expression of instructions 1 to count into their records,
    // in full (CompiledExpression::compile). The plain behaviour: the search
    // compiles only what its runs reach, and the equivalence tests check it
    // against this.
    void compileAll();

    // Runs instructions 1 to count for one input value (X = input, W = Y = Z = 0)
    // and returns the final Y, or PENALTY when the run fails. Needs compileAll
    // first. The plain behaviour, evaluating the records' group tables: the
    // search's fast path (straight-line code, cycle detection, traces) is
    // checked against it by the equivalence tests. With Repeats::EndAtOnce a
    // run that repeats a state ends with PENALTY at once: the same result,
    // with a loop's work bounded as the search's is.
    float run(float input, Repeats onRepeat = Repeats::RunToTheLimit);

    // Writes the program as the C text of `float fSerVivo(float X)` from the
    // start of `buffer`, NUL-terminated. The text is cut short, still ending in
    // NUL, if it does not fit in `size` bytes.
    void writeListing(char* buffer, std::size_t size) const;
};

extern template void Program::generate(bool, int, const GenerationSettings&, RandomSource&);
extern template void Program::generateInstruction(int, int, const GenerationSettings&,
                                                  RandomSource&);

// The best program of the current stage: its instructions and count only.
struct BestCopy {
    std::array<Instruction, PROGRAM_CAPACITY + 1> instructions{};
    std::int32_t count = 0;

    // Copies instructions 1 to program.count and the count into this copy.
    void save(const Program& program);
    // Copies the saved instructions and count back into `program`; its compiled
    // records, generator and step limit stay as they are.
    void restore(Program& program) const;
    // Copies saved instruction k back into `program`, leaving everything else.
    void restoreInstruction(Program& program, int k) const;
};

} // namespace tolvane
