#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/expression_code.hpp"
#include "engine/short_expression.hpp"
#include "program/interpreter.hpp"

namespace tolvane {

// What one executed instruction does besides evaluating its expression.
enum class Test : std::uint8_t {
    Assign,   // 'S': the variable takes the value
    Equal,    // 'I' with '=': jump when the variable equals the value
    Greater,  // '>'
    Less,     // '<'
    NotEqual, // '!'
    Never,    // 'I' with any other comparison: never jumps
};

// The fields of an instruction that a run reads, decoded once: variable
// indices instead of letters, the kind and comparison as one test.
struct RunStep {
    // The expression's evaluation where it has a short shape, else nullptr:
    // held here so that the call waits for one load, not two.
    ShortExpression::Evaluate evaluate = nullptr;
    std::uint8_t input = 1;    // index of the variable that x stands for
    std::uint8_t variable = 2; // index of the variable assigned or compared
    Test test = Test::Assign;
    // Bit r is set where the jump is taken when the variable relates to the
    // value as r: 0 equal, 1 greater, 2 less. No variable of a run is ever
    // NaN (each is 0, the input, an int32 made float, or a value that passed
    // the range test), so there is no other relation.
    std::uint8_t takenIf = 0;
    // Where a step stores its value, so that it does without a branch on its
    // kind: the variable an assignment sets, or for a jump one of the slots
    // 4 to 7 past the variables, which nothing reads.
    std::uint8_t assigned = 2;
    std::int32_t jumpTarget = 0;
    // The expression, where it has a short shape; else the code is evaluated.
    ShortExpression expression;

    bool operator==(const RunStep& other) const {
        return input == other.input && variable == other.variable && test == other.test &&
               takenIf == other.takenIf && assigned == other.assigned &&
               jumpTarget == other.jumpTarget;
    }
};

// The test of a jump by its comparison character; Never for any other.
struct JumpTests {
    Test of[256] = {};
    constexpr JumpTests() {
        for (Test& test : of)
            test = Test::Never;
        of[static_cast<unsigned char>('=')] = Test::Equal;
        of[static_cast<unsigned char>('>')] = Test::Greater;
        of[static_cast<unsigned char>('<')] = Test::Less;
        of[static_cast<unsigned char>('!')] = Test::NotEqual;
    }
};
inline constexpr JumpTests JUMP_TESTS{};

// RunStep::takenIf of each test, by its value.
struct TakenIf {
    std::uint8_t of[6] = {0, 0b001, 0b010, 0b100, 0b110, 0};
};
inline constexpr TakenIf TAKEN_IF{};

// Sets every field of `step` but its expression (its evaluation from the
// expression already in it) from the indices of its
// variable and input variable, whether it is a jump and the test of its
// comparison as a jump's, without branches: they are random.
inline void setRunStep(RunStep& step, int variable, int input, bool jump, Test jumpTest,
                       std::int32_t jumpTarget) {
    step.evaluate = step.expression.evaluation();
    step.input = static_cast<std::uint8_t>(input);
    step.variable = static_cast<std::uint8_t>(variable);
    step.jumpTarget = jumpTarget;
    // Test::Assign is 0: by a mask.
    step.test =
        static_cast<Test>(static_cast<unsigned>(jumpTest) & (0u - static_cast<unsigned>(jump)));
    step.takenIf = TAKEN_IF.of[static_cast<unsigned>(step.test)];
    step.assigned = static_cast<std::uint8_t>(variable + 4 * static_cast<int>(jump));
}

// Sets every field of `step` but its expression, decoded by lookups without
// branches: the letters are random. Field by field in place, so that no step
// assembled byte by byte elsewhere is then copied with wide loads that wait
// for those stores.
inline void decodeRunStep(RunStep& step, char kind, char variable, char comparison,
                          char inputVariable, std::int32_t jumpTarget) {
    setRunStep(step, variableIndex(variable), variableIndex(inputVariable), kind != 'S',
               JUMP_TESTS.of[static_cast<unsigned char>(comparison)], jumpTarget);
}

inline RunStep runStepOf(char kind, char variable, char comparison, char inputVariable,
                         std::int32_t jumpTarget, const ShortExpression& expression = {}) {
    RunStep step;
    step.expression = expression;
    decodeRunStep(step, kind, variable, comparison, inputVariable, jumpTarget);
    return step;
}

// One run of a program for one input: its result and the instructions it executed.
struct RunTrace {
    std::uint64_t executed[2] = {};
    float y = 0.0f;

    bool executes(int k) const { return (executed[k >> 6] >> (k & 63) & 1u) != 0; }
    void mark(int k) { executed[k >> 6] |= std::uint64_t{1} << (k & 63); }
};

// The state of a run between two steps: the instruction it is at, the
// variables, the steps it has left, and the repeated-state check's saved
// state and counters. A run resumed from the state another run had at some
// point goes on exactly as that run would have over the same instructions.
// Plain data without default values, so that a table of states is not
// written before it is filled.
struct RunState {
    float variables[4];
    std::int32_t current;
    std::int32_t stepsLeft;
    float savedVariables[4];
    std::int32_t savedCurrent;
    std::int32_t backwardJumps;
    std::int32_t nextSave;

    // The state before the first step of a run for `input`.
    static RunState start(float input, int stepLimit) {
        RunState state{};
        state.variables[1] = input;
        state.current = 1;
        state.stepsLeft = stepLimit;
        state.nextSave = 1; // and savedCurrent 0 matches no state until the first save
        return state;
    }
};

// Where a run went on from an instruction that it executed once: its
// variables and the instruction it came to after that step. `next` is -1
// where the run executed the instruction again, or ended on it by a failed
// value or a repeated state.
struct Departure {
    float variables[4];
    std::int32_t next;
};

// What a run notes besides its result.
enum class RunNotes {
    Nothing,
    Executed, // the instructions it executes
    Arrivals, // and its state at its first arrival at each of them
};

// runInstructions over decoded steps, from `state` on, with a check for a
// repeated state. Instruction k's
// value is that of its step's short expression; a step without one is handed
// to `slow(k, variables)`, which returns the ExpressionValue of instruction k
// over the run's variables and may first fill in steps[k] (the step is read
// again after it). Returns the final Y or PENALTY, as runInstructions does.
// From RunNotes::Executed on, marks in `trace` every instruction the run
// executes from `state` on; with RunNotes::Arrivals, the state at the run's
// first arrival at each instruction k that it executes goes to
// arrivals[k * stride], and where it went on from each instruction it
// executes to departures[k * stride].
//
// With `Rejoins`, the run's first step is compared with `rejoin`, where
// another run went on from the same state at the same instruction and which
// never came back to that instruction: when it leaves the same variables at
// the same next instruction, every later step is that run's, so its result,
// `rejoinedY`, is returned at once.
template <RunNotes Notes = RunNotes::Executed, bool Rejoins = false, class Slow>
float runTracedFrom(const RunStep* steps, int count, const RunState& from, RunTrace& trace,
                    Slow&& slow, RunState* arrivals = nullptr, int stride = 0,
                    Departure* departures = nullptr, const Departure* rejoin = nullptr,
                    float rejoinedY = 0.0f) {
    // The state in locals: only the variables are handed out (to `slow`), so
    // the rest can stay in registers across the steps' calls.
    // The four variables, and four slots that take the values of jumps.
    float variables[8];
    constexpr std::size_t VARIABLE_BYTES = 4 * sizeof(float);
    std::memcpy(variables, from.variables, VARIABLE_BYTES);
    int current = from.current;
    int stepsLeft = from.stepsLeft;
    int savedCurrent = from.savedCurrent;
    float savedVariables[4];
    std::memcpy(savedVariables, from.savedVariables, sizeof savedVariables);
    int backwardJumps = from.backwardJumps;
    int nextSave = from.nextSave;
    std::uint64_t executed[2] = {};
    float result = PENALTY;
    int leaving = 0; // the instruction of the last step, where it was the first at it
    // Departures are written when the next step begins, or when the run ends.
    auto depart = [&](int next) {
        if constexpr (Notes == RunNotes::Arrivals) {
            if (leaving != 0) {
                Departure& left = departures[static_cast<std::ptrdiff_t>(leaving) * stride];
                std::memcpy(left.variables, variables, VARIABLE_BYTES);
                left.next = next;
                leaving = 0;
            }
        }
    };
    const int firstStepsLeft = stepsLeft;
    // The run ends at the step limit or earlier, so the limit is tested only
    // where the run would go on past it.
    while (current >= 1 && current <= count) {
        depart(current);
        if constexpr (Rejoins) {
            if (stepsLeft == firstStepsLeft - 1 && current == rejoin->next &&
                // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                std::memcmp(variables, rejoin->variables, VARIABLE_BYTES) == 0)
                return rejoinedY;
        }
        if (stepsLeft <= 0) break;
        std::uint64_t& executedWord = executed[current >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (current & 63);
        if constexpr (Notes == RunNotes::Arrivals) {
            if ((executedWord & bit) == 0) {
                RunState& arrival = arrivals[static_cast<std::ptrdiff_t>(current) * stride];
                std::memcpy(arrival.variables, variables, VARIABLE_BYTES);
                arrival.current = current;
                arrival.stepsLeft = stepsLeft;
                std::memcpy(arrival.savedVariables, savedVariables, sizeof savedVariables);
                arrival.savedCurrent = savedCurrent;
                arrival.backwardJumps = backwardJumps;
                arrival.nextSave = nextSave;
                leaving = current;
            } else {
                departures[static_cast<std::ptrdiff_t>(current) * stride].next = -1;
            }
        }
        --stepsLeft;
        if constexpr (Notes != RunNotes::Nothing) executedWord |= bit;
        const RunStep& step = steps[current];
        ExpressionValue e{};
        if (step.evaluate != nullptr) [[likely]] {
            // A failure is a NaN, which fails the range test.
            e = {step.evaluate(variables[step.input], step.expression.constants), false};
        } else {
            e = slow(current, static_cast<const float*>(variables));
        }
        // Both range tests in one: a NaN fails it too.
        if (e.failed || !(std::fabs(e.value) < PENALTY)) {
            depart(-1);
            break;
        }

        // The relation of the variable to the value, and the step's mask of the
        // relations that jump, without branches: both are random.
        const float v = variables[step.variable];
        const unsigned relation =
            static_cast<unsigned>(v > e.value) | static_cast<unsigned>(v < e.value) << 1;
        const bool taken = (step.takenIf >> relation & 1u) != 0;
        variables[step.assigned] = e.value;
        if (!taken) {
            ++current;
            continue;
        }
        // A run that comes back to an earlier state ends with PENALTY at once,
        // which is what it would end with at the step limit: the state (the
        // current instruction and the bits of W, X, Y, Z) decides everything
        // that follows, so a repeated state repeats for ever. Every cycle
        // passes a taken jump backwards, so the states after those jumps are
        // compared with one saved state, saved again after the 1st, 2nd, 4th,
        // 8th, ... such jump; a cycle is found within about twice its start
        // plus its length.
        if (step.jumpTarget >= 1 && step.jumpTarget <= current) {
            if (savedCurrent == step.jumpTarget &&
                // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                std::memcmp(savedVariables, variables, VARIABLE_BYTES) == 0) {
                depart(-1);
                break;
            }
            if (++backwardJumps == nextSave) {
                savedCurrent = step.jumpTarget;
                std::memcpy(savedVariables, variables, VARIABLE_BYTES);
                nextSave *= 2;
            }
        }
        current = step.jumpTarget;
    }
    // Past the last instruction, or a jump to 0: the run's Y.
    if (!(current >= 1 && current <= count)) result = variables[variableIndex('Y')];
    depart(current);
    if constexpr (Notes != RunNotes::Nothing) {
        trace.executed[0] = executed[0];
        trace.executed[1] = executed[1];
    }
    return result;
}

// A whole run for `input`, as runTracedFrom.
template <class Slow>
float runTraced(const RunStep* steps, int count, int stepLimit, float input, RunTrace& trace,
                Slow&& slow) {
    return runTracedFrom(steps, count, RunState::start(input, stepLimit), trace, slow);
}

} // namespace tolvane
