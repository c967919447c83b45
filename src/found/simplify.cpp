#include "found/simplify.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "found/expression_rewrite.hpp"
#include "found/program_run.hpp"
#include "model/experiment.hpp"
#include "program/interpreter.hpp"
#include "program/program.hpp"
#include "program/value_list.hpp"

namespace tolvane {

namespace {

constexpr int END = 0; // a successor that ends the run

// What every run that arrives at an instruction holds in a variable: one
// value (as bits, so that 0 and -0 differ), or values that may differ.
struct Known {
    std::array<std::optional<std::uint32_t>, 4> bits;
    bool operator==(const Known&) const = default;
};

struct Analysis {
    std::vector<bool> reachable;      // 1..count
    std::vector<bool> mayJump;        // an 'I' whose jump some run may take
    std::vector<bool> mayFallThrough; // an instruction after which a run may go on to the next
    std::vector<bool> alwaysFails;    // its evaluation penalises on every run that reaches it
};

bool usesX(const CompiledExpression& expression) {
    if (expression.capacityExceeded) return false;
    for (int s = 0; s < expression.groupEnd[expression.lastGroup]; ++s)
        if (expression.steps[s].source == CompiledExpression::Source::X) return true;
    return false;
}

int successorOf(int target, int count) {
    return target >= 1 && target <= count ? target : END;
}

// Forward over the instructions from 1: which can be reached, and which jumps
// can be decided, with the values that are the same on every run.
Analysis analyse(Program& program) {
    const int n = program.count;
    Analysis a;
    a.reachable.assign(n + 2, false);
    a.mayJump.assign(n + 2, false);
    a.mayFallThrough.assign(n + 2, false);
    a.alwaysFails.assign(n + 2, false);
    std::vector<std::optional<Known>> in(n + 2);
    Known start;
    start.bits = {std::bit_cast<std::uint32_t>(0.0f), std::nullopt,
                  std::bit_cast<std::uint32_t>(0.0f), std::bit_cast<std::uint32_t>(0.0f)};
    std::vector<int> work;
    auto arrive = [&](int k, const Known& state) {
        if (k == END) return;
        if (!in[k]) {
            in[k] = state;
        } else {
            Known joined = *in[k];
            for (int v = 0; v < 4; ++v)
                if (joined.bits[v] != state.bits[v]) joined.bits[v].reset();
            if (joined == *in[k]) return;
            in[k] = joined;
        }
        work.push_back(k);
    };
    if (n >= 1) arrive(1, start);
    while (!work.empty()) {
        const int k = work.back();
        work.pop_back();
        a.reachable[k] = true;
        Known state = *in[k];
        const Instruction& instruction = program.instructions[k];
        CompiledExpression& expression = program.compiled[k];
        const auto& input = state.bits[variableIndex(instruction.inputVariable)];
        std::optional<float> value;
        if (!usesX(expression) || input) {
            const float x = input ? std::bit_cast<float>(*input) : 0.0f;
            const float e = expression.evaluate(x, 0.0f);
            if (expression.error != 0 || !(e < PENALTY) || !(e > -PENALTY)) {
                a.alwaysFails[k] = true;
                continue; // every run that gets here ends with a penalty
            }
            value = e;
        }
        const int v = variableIndex(instruction.variable);
        if (instruction.kind == 'S') {
            state.bits[v] =
                value ? std::optional(std::bit_cast<std::uint32_t>(*value)) : std::nullopt;
            a.mayFallThrough[k] = true;
            arrive(k + 1 <= n ? k + 1 : END, state);
            continue;
        }
        bool mayTake = true;
        bool mayPass = true;
        if (value && state.bits[v]) {
            const float left = std::bit_cast<float>(*state.bits[v]);
            bool taken = false;
            switch (instruction.comparison) {
            case '=':
                taken = left == *value;
                break;
            case '>':
                taken = left > *value;
                break;
            case '<':
                taken = left < *value;
                break;
            case '!':
                taken = left != *value;
                break;
            default:
                break;
            }
            mayTake = taken;
            mayPass = !taken;
        }
        if (mayTake) {
            a.mayJump[k] = true;
            arrive(successorOf(instruction.jumpTarget, n), state);
        }
        if (mayPass) {
            a.mayFallThrough[k] = true;
            arrive(k + 1 <= n ? k + 1 : END, state);
        }
    }
    return a;
}

// Assignments whose value no path reads: backward liveness over the edges
// that runs may take, counting only the reads of jumps and of assignments whose
// own value is read. Y is read at the end.
std::vector<bool> deadAssignments(Program& program, const Analysis& a) {
    const int n = program.count;
    constexpr unsigned Y_BIT = 1u << 2;
    std::vector<unsigned> liveIn(n + 2, 0);
    auto liveAt = [&](int k) { return k == END ? Y_BIT : liveIn[k]; };
    auto liveOut = [&](int k) {
        const Instruction& instruction = program.instructions[k];
        unsigned out = 0;
        if (a.mayFallThrough[k]) out |= liveAt(k + 1 <= n ? k + 1 : END);
        if (instruction.kind == 'I' && a.mayJump[k])
            out |= liveAt(successorOf(instruction.jumpTarget, n));
        return out;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (int k = n; k >= 1; --k) {
            if (!a.reachable[k]) continue;
            const Instruction& instruction = program.instructions[k];
            const unsigned out = liveOut(k);
            unsigned live = out;
            // What an assignment reads counts only when its own value is read
            // later (or when it always fails): the stores that feed nothing but
            // dead stores, as a loop's Z = Z*1 that nothing else reads, are dead too.
            bool reads = true;
            if (instruction.kind == 'S') {
                const unsigned assigned = 1u << variableIndex(instruction.variable);
                reads = (out & assigned) != 0 || a.alwaysFails[k];
                live &= ~assigned;
            } else {
                live |= 1u << variableIndex(instruction.variable);
            }
            if (reads && usesX(program.compiled[k]))
                live |= 1u << variableIndex(instruction.inputVariable);
            if (live != liveIn[k]) {
                liveIn[k] = live;
                changed = true;
            }
        }
    }
    std::vector<bool> dead(n + 2, false);
    for (int k = 1; k <= n; ++k) {
        const Instruction& instruction = program.instructions[k];
        dead[k] = a.reachable[k] && !a.alwaysFails[k] && instruction.kind == 'S' &&
                  (liveOut(k) & (1u << variableIndex(instruction.variable))) == 0;
    }
    return dead;
}

// The program without the instructions marked in `removed`, renumbered. A jump
// to a removed instruction goes to the first one kept after it, which is where
// a run that arrived there would go on; a jump past the end becomes a jump to 0.
std::vector<Instruction> without(const std::vector<Instruction>& instructions,
                                 const std::vector<bool>& removed) {
    const int n = static_cast<int>(instructions.size());
    std::vector<int> number(n + 2, 0); // new number of the first kept at or after k
    int kept = 0;
    for (int k = 1; k <= n; ++k)
        if (!removed[k]) number[k] = ++kept;
    number[n + 1] = END;
    for (int k = n; k >= 1; --k)
        if (removed[k]) number[k] = number[k + 1];
    std::vector<Instruction> result;
    for (int k = 1; k <= n; ++k) {
        if (removed[k]) continue;
        Instruction instruction = instructions[k - 1];
        if (instruction.kind == 'I') {
            const int target = successorOf(instruction.jumpTarget, n);
            instruction.jumpTarget = target == END ? END : number[target];
        }
        result.push_back(instruction);
    }
    return result;
}

struct Checker {
    Checker(const std::vector<Instruction>& original, int stepLimit, std::vector<float> inputs)
        : program_(std::make_unique<Program>()), stepLimit_(stepLimit), inputs_(std::move(inputs)) {
        load(original);
        for (const float input : inputs_)
            expected_.push_back(runOutcome(*program_, input));
    }

    // Whether `instructions` give the original's Y and penalty on every input.
    bool same(const std::vector<Instruction>& instructions) {
        load(instructions);
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            const RunOutcome outcome = runOutcome(*program_, inputs_[i]);
            if (std::bit_cast<std::uint32_t>(outcome.y) !=
                    std::bit_cast<std::uint32_t>(expected_[i].y) ||
                outcome.penalty != expected_[i].penalty)
                return false;
        }
        return true;
    }

    // Loads and compiles `instructions` into the one program kept for it.
    Program& load(const std::vector<Instruction>& instructions) {
        int k = 0;
        for (const Instruction& instruction : instructions)
            program_->instructions[++k] = instruction;
        program_->count = k;
        program_->stepLimit = stepLimit_;
        program_->compileAll();
        return *program_;
    }

  private:
    std::unique_ptr<Program> program_;
    int stepLimit_;
    std::vector<float> inputs_;
    std::vector<RunOutcome> expected_;
};

// An instruction as the listing writes it, without its number and ";".
std::string instructionText(const Instruction& instruction) {
    auto program = std::make_unique<Program>();
    program->instructions[1] = instruction;
    program->count = 1;
    std::vector<char> buffer(LISTING_BUFFER_SIZE);
    program->writeListing(buffer.data(), buffer.size());
    const std::string text = buffer.data();
    const std::size_t start = text.find("1: ") + 3;
    return text.substr(start, text.find(";\n", start) - start);
}

// The instructions with every expression that has an exact shorter form
// rewritten; the rewrites kept are those under which the results stay the same
// on the checked inputs (all of them, unless a rule has a fault).
std::vector<Instruction> rewriteExpressions(const std::vector<Instruction>& instructions,
                                            Checker& checker, Simplification& result) {
    std::vector<Instruction> current = instructions;
    std::vector<Simplification::Rewrite> made;
    for (std::size_t i = 0; i < current.size(); ++i) {
        Instruction& instruction = current[i];
        const auto rewrite = rewriteExpression(instruction.expression, instruction.kind == 'I');
        if (!rewrite) continue;
        Simplification::Rewrite entry;
        entry.instruction = static_cast<int>(i) + 1;
        entry.before = instructionText(instruction);
        copyExpressionText(instruction.expression, rewrite->text.c_str());
        entry.after = instructionText(instruction);
        entry.rules = rewrite->rules;
        made.push_back(std::move(entry));
    }
    if (made.empty()) return instructions;
    if (checker.same(current)) {
        result.rewrites = std::move(made);
        return current;
    }
    current = instructions;
    for (Simplification::Rewrite& entry : made) {
        std::vector<Instruction> trial = current;
        Instruction& instruction = trial[static_cast<std::size_t>(entry.instruction - 1)];
        copyExpressionText(
            instruction.expression,
            rewriteExpression(instruction.expression, instruction.kind == 'I')->text.c_str());
        if (checker.same(trial)) {
            current = std::move(trial);
            result.rewrites.push_back(std::move(entry));
        } else {
            ++result.refused;
            ++result.rewritesRefused;
        }
    }
    return current;
}

} // namespace

Simplification simplifyProgram(const std::vector<Instruction>& instructions, int stepLimit,
                               const std::vector<float>& checkInputs) {
    Simplification result;
    result.original = static_cast<int>(instructions.size());
    Checker checker(instructions, stepLimit, checkInputs);
    std::vector<Instruction> current = instructions;
    result.rewritesSkipped = !std::all_of(checkInputs.begin(), checkInputs.end(),
                                          [](float input) { return std::isfinite(input); });
    if (!result.rewritesSkipped) current = rewriteExpressions(current, checker, result);
    // The original number of each instruction of `current`.
    std::vector<int> origin(current.size());
    for (std::size_t i = 0; i < origin.size(); ++i)
        origin[i] = static_cast<int>(i) + 1;
    // A removal refused once is not tried again in later rounds, which keeps
    // the rounds few: the instruction stays. Renumbered with the program.
    std::vector<bool> refusedHere;
    for (;;) {
        Program& program = checker.load(current);
        const int n = program.count;
        const Analysis analysis = analyse(program);
        const std::vector<bool> dead = deadAssignments(program, analysis);
        enum Kind { None, Unreachable, Idle, Dead };
        std::vector<Kind> kind(n + 2, None);
        for (int k = 1; k <= n; ++k) {
            const Instruction& instruction = program.instructions[k];
            const int next = k + 1 <= n ? k + 1 : END;
            if (!analysis.reachable[k])
                kind[k] = Unreachable;
            else if (instruction.kind == 'I' && !analysis.alwaysFails[k] &&
                     (!analysis.mayJump[k] || successorOf(instruction.jumpTarget, n) == next))
                kind[k] = Idle;
            else if (dead[k])
                kind[k] = Dead;
        }
        refusedHere.resize(n + 2, false);
        std::vector<bool> removed(n + 2, false);
        std::vector<int> candidates;
        for (int k = 1; k <= n; ++k)
            if (kind[k] != None && !refusedHere[k]) candidates.push_back(k);
        if (candidates.empty()) break;

        // All at once when that holds; otherwise one by one, each on top of
        // those already kept.
        for (const int k : candidates)
            removed[k] = true;
        if (!checker.same(without(current, removed))) {
            for (const int k : candidates)
                removed[k] = false;
            for (const int k : candidates) {
                removed[k] = true;
                if (!checker.same(without(current, removed))) {
                    removed[k] = false;
                    refusedHere[k] = true;
                }
            }
        }
        bool any = false;
        std::vector<bool> refusedNext;
        for (int k = 1; k <= n; ++k) {
            if (removed[k]) {
                any = true;
                (kind[k] == Unreachable ? result.unreachable
                 : kind[k] == Idle      ? result.idleJumps
                                        : result.deadAssignments)++;
            } else {
                refusedNext.push_back(refusedHere[k]);
            }
        }
        if (!any) break;
        current = without(current, removed);
        std::vector<int> kept;
        for (int k = 1; k <= n; ++k)
            if (!removed[k]) kept.push_back(origin[static_cast<std::size_t>(k - 1)]);
        origin = std::move(kept);
        refusedHere.assign(1, false);
        refusedHere.insert(refusedHere.end(), refusedNext.begin(), refusedNext.end());
    }
    for (const bool refused : refusedHere)
        result.refused += refused ? 1 : 0;
    if (current.empty()) {
        Instruction zero;
        zero.kind = 'S';
        zero.variable = 'Y';
        zero.inputVariable = 'X';
        copyExpressionText(zero.expression, "0");
        current.push_back(zero);
        result.emptied = true;
    }
    // The rewrites of instructions that stay; the others went with them.
    std::erase_if(result.rewrites, [&](const Simplification::Rewrite& rewrite) {
        return std::find(origin.begin(), origin.end(), rewrite.instruction) == origin.end();
    });
    result.instructions = std::move(current);
    return result;
}

int effectiveSize(const std::vector<Instruction>& instructions, int stepLimit,
                  const std::string& inputSeries, const std::string& outputSeries) {
    return effectiveSize(
        simplifyProgram(instructions, stepLimit, seriesValues(inputSeries, outputSeries).inputs));
}

std::string listingOf(const std::vector<Instruction>& instructions) {
    auto program = std::make_unique<Program>();
    int k = 0;
    for (const Instruction& instruction : instructions)
        program->instructions[++k] = instruction;
    program->count = k;
    std::vector<char> buffer(static_cast<std::size_t>(PROGRAM_CAPACITY) * 300 + 200);
    program->writeListing(buffer.data(), buffer.size());
    return buffer.data();
}

} // namespace tolvane
