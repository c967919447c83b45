#include "engine/stage_run.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/partial_score.hpp"
#include "program/interpreter.hpp"

namespace tolvane {

static_assert(TargetSeries::CAPACITY <= PARTIAL_SCORE_MAX_TERMS,
              "the early rejection of partial scores holds for this many terms");
// The largest index is CAPACITY - 1, so 256 inputs still fit, as 0 to 255.
static_assert(TargetSeries::CAPACITY <= 256, "input orders are kept in bytes");

namespace {

// Adds up the errors of a program whose y stays 0, so that run can drop a restart without an
// assignment to y unexecuted. Outputs 3 and -2 give 5, which rules such restarts out once the best
// score is 5 or less. If PENALTY lies closer than 0 to some output, a failing run could do better
// than this sum, and the result is minus infinity, which is below every finite best score and so
// turns the shortcut off.
float neverAssignedScore(const TargetSeries& series) {
    float score = 0.0f;
    for (int i = 0; i < series.pairCount(); ++i) {
        const double zeroError = std::fabs(static_cast<double>(series.outputs[i]));
        if (std::fabs(static_cast<double>(PENALTY) - series.outputs[i]) < zeroError)
            return -std::numeric_limits<float>::infinity();
        // Rounded to float after each term, as orderedScore does, so that the sum compares with
        // real scores without a rounding difference.
        score = static_cast<float>(score + zeroError);
    }
    return score;
}

// The divisor of jump targets for every program size, made once instead of
// by a division at every restart; [0] is never used.
template <std::size_t... N>
constexpr std::array<DrawDivisor, sizeof...(N)> divisorsOf(std::index_sequence<N...> /*sizes*/) {
    // A divisor of 0 would have no remainder, so entry 0 is built from 1 to keep the others
    // indexed directly by program size.
    return {DrawDivisor(N == 0 ? 1 : static_cast<int>(N))...};
}
constexpr auto JUMP_DIVISORS = divisorsOf(std::make_index_sequence<PROGRAM_CAPACITY + 1>{});

} // namespace

// A program of the stage: its instructions, decoded for runs, and the code of
// each expression, Form::Unbuilt until a run first executes it. An
// instruction may also be pending: only its draws are kept, its run step has
// no evaluation, and it is decoded when a run first executes it. A slot
// decoded from its draws has the letters of its instruction made only when
// the program is listed or its expression, of no short shape, is compiled:
// until then it is not lettered.
struct StageRun::Candidate {
    // Slots are numbered from 1 to count, so the code here fills the arrays from entry 1.
    DrawnInstruction instructions[PROGRAM_CAPACITY + 1];
    RunStep steps[PROGRAM_CAPACITY + 1];
    ExpressionCode codes[PROGRAM_CAPACITY + 1];
    // Still needed after decoding: letterSlot works from the same draws, so they must stay until
    // the slot is lettered.
    InstructionDraws draws[PROGRAM_CAPACITY + 1]; // of the pending instructions
    bool decoded[PROGRAM_CAPACITY + 1] = {};
    // Meaningful for a decoded slot alone. A slot that becomes pending keeps its old flag here
    // until decodeSlot clears it.
    bool lettered[PROGRAM_CAPACITY + 1] = {};
    int count = 0;
    DrawDivisor jumps{1}; // jump targets are drawn modulo count

    // Has to come before the slots are drawn, and count must then stay as it is: a pending slot
    // takes its jump target from `jumps` when it is decoded, which may be much later.
    void setCount(int n) {
        count = n;
        jumps = JUMP_DIVISORS[static_cast<std::size_t>(n)];
    }
};

// One slot of a candidate.
struct StageRun::Slot {
    // The fields are saved and restored together, because the two flags and the code's form tell
    // which of the other fields can be relied on.
    DrawnInstruction instruction;
    RunStep step;
    ExpressionCode code;
    InstructionDraws draws;
    bool decoded = false;
    bool lettered = false;

    // An unbuilt code is kept as its form alone: most are, and its
    // registers and operations mean nothing.
    void take(const Candidate& from, int k) {
        instruction = from.instructions[k];
        step = from.steps[k];
        if (from.codes[k].form == ExpressionCode::Form::Unbuilt)
            code.form = ExpressionCode::Form::Unbuilt;
        else
            code = from.codes[k];
        draws = from.draws[k];
        decoded = from.decoded[k];
        lettered = from.lettered[k];
    }
    // Undoes a trial exactly, including a code built before it. Codes built during the trial in
    // other slots stay, as their instructions did not change.
    void putBack(Candidate& to, int k) const {
        to.instructions[k] = instruction;
        to.steps[k] = step;
        if (code.form == ExpressionCode::Form::Unbuilt)
            to.codes[k].form = ExpressionCode::Form::Unbuilt;
        else
            to.codes[k] = code;
        to.draws[k] = draws;
        to.decoded[k] = decoded;
        to.lettered[k] = lettered;
    }
};

StageRun::StageRun(const ExperimentSettings& settings, const TargetSeries& series)
    : settings_(settings), series_(series), neverAssignedScore_(neverAssignedScore(series)),
      generator_(settings.generation), restart_(std::make_unique<Candidate>()),
      mutation_(std::make_unique<Candidate>()), child_(std::make_unique<Candidate>()),
      trialBackup_(std::make_unique<Slot>()), arrivals_(std::make_unique_for_overwrite<RunState[]>(
                                                  static_cast<std::size_t>(PROGRAM_CAPACITY + 1) *
                                                  static_cast<std::size_t>(series.pairCount()))),
      departures_(std::make_unique_for_overwrite<Departure[]>(
          static_cast<std::size_t>(PROGRAM_CAPACITY + 1) *
          static_cast<std::size_t>(series.pairCount()))),
      listed_(std::make_unique<Program>()) {
    listed_->stepLimit = settings.stepLimit;
#ifndef NDEBUG
    plain_ = std::make_unique<Program>();
    plain_->stepLimit = settings.stepLimit;
#endif
}

// Defined here because destroying the unique_ptr members needs Candidate and Slot to be complete
// types.
StageRun::~StageRun() = default;

bool StageRun::generateSlots(Candidate& candidate, int first, int last) {
    auto pending = [&](int k) {
        candidate.decoded[k] = false;
        candidate.steps[k].evaluate = nullptr;
    };
    return generator_.skipInstructions(first, last, candidate.draws, pending);
}

void StageRun::decodeSlot(Candidate& candidate, int k) {
    generator_.decodeAnyInstruction(candidate.draws[k], candidate.jumps, candidate.instructions[k],
                                    candidate.steps[k]);
    candidate.codes[k].form = ExpressionCode::Form::Unbuilt;
    candidate.decoded[k] = true;
    candidate.lettered[k] = false;
}

// Decodes the same draws a second time, now with the letters, which gives the same instruction. It
// must come before any use of the slot's expressionState, and needs a decoded slot, since the flag
// of a pending one may be out of date.
void StageRun::letterSlot(Candidate& candidate, int k) {
    if (candidate.lettered[k]) return;
    ShortExpression expression; // the slot's own is decoded already
    generator_.decodeInstruction(candidate.draws[k], candidate.jumps, candidate.instructions[k],
                                 expression);
    candidate.lettered[k] = true;
}

// Completes the slots that no run has reached. If the runs of a five-slot program touched slots 1,
// 2 and 4, slots 3 and 5 may still be pending here.
void StageRun::decodeAll(Candidate& candidate) {
    for (int k = 1; k <= candidate.count; ++k)
        if (!candidate.decoded[k]) decodeSlot(candidate, k);
}

ExpressionValue StageRun::slowValue(Candidate& candidate, int k, const float* variables) {
    if (!candidate.decoded[k]) decodeSlot(candidate, k);
    const RunStep& step = candidate.steps[k];
    const float x = variables[step.input];
    // A failure is a NaN, which fails the run's range test.
    if (step.evaluate != nullptr) return {step.evaluate(x, step.expression.constants), false};
    ExpressionCode& code = candidate.codes[k];
    if (code.form == ExpressionCode::Form::Unbuilt && !generator_.compile(candidate.draws[k], code))
        code.form = ExpressionCode::Form::TooLarge;
    if (code.form != ExpressionCode::Form::TooLarge) {
        const ExpressionCode::Value value = code.valueAt(x, 0.0f);
        return {value.value, value.failed};
    }
    // Too large for straight-line code: the full compiled record, kept for
    // the slot of this program while its text stays the same.
    if (!compiledTexts_) compiledTexts_ = std::make_unique<CompiledText[]>(COMPILED_TEXTS);
    CompiledText& compiled =
        compiledTexts_[(&candidate == restart_.get() ? 0 : PROGRAM_CAPACITY + 1) + k];
    const std::uint32_t state = DrawnGenerator::expressionStateOf(candidate.draws[k]);
    if (!compiled.made || compiled.state != state) {
        char text[EXPRESSION_TEXT_SIZE];
        copyExpressionText(text, generator_.expressionText(state));
        compiled.record.compile(text, 0.0f, 0.0f);
        compiled.state = state;
        compiled.made = true;
    }
    const float value = compiled.record.evaluate(x, 0.0f);
    return {value, compiled.record.error != 0};
}

float StageRun::scoreBelow(Candidate& candidate, int trialSlot, float bound) {
    auto slow = [&](int k, const float* variables) { return slowValue(candidate, k, variables); };
    const int n = series_.pairCount();
    const bool reuse = trialSlot != 0 && bestTraced_;
    const double threshold = rejectionThreshold(bound);
    // The terms taken from the best, whose runs never reach the trial slot, come first.
    double partial = reuse ? unreachedErrors_[trialSlot] : 0.0;
    if (partial >= threshold) return bound;
    // Up to its first arrival at the trial slot a run is the best's: it
    // resumes from there.
    const RunState* arrivals = reuse ? arrivalsAt(trialSlot) : nullptr;
    std::uint8_t* order = trialSlot != 0 ? mutationOrder_[trialSlot] : restartOrder_;
    // A mutation's runs of the inputs that reach its slot, which its order holds first.
    const int runs = reuse ? reaching_[trialSlot] : n;
    RunTrace unused; // the scored runs note nothing but their results
    for (int p = 0; p < runs; ++p) {
        const int i = order[p];
        // Each run's first state where it is, or made in place: a state
        // picked between the two would be copied whole at every run.
        const float y =
            reuse ? runTracedFrom<RunNotes::Nothing, true>(
                        candidate.steps, candidate.count, arrivals[i], unused, slow, nullptr, 0,
                        nullptr, departuresAt(trialSlot) + i, bestTraces_[i].y)
                  : runTracedFrom<RunNotes::Nothing>(
                        candidate.steps, candidate.count,
                        RunState::start(static_cast<float>(series_.inputs[i]), settings_.stepLimit),
                        unused, slow);
        errors_[i] = std::fabs(static_cast<double>(y) - series_.outputs[i]);
        partial += errors_[i];
        if (partial >= threshold) {
            if (p > 0) std::swap(order[p], order[p - 1]);
            return bound;
        }
    }
    if (reuse) {
        for (int i = 0; i < n; ++i)
            if (!bestTraces_[i].executes(trialSlot)) errors_[i] = bestErrors_[i];
    }
    return orderedScore(errors_, n);
}

void StageRun::keepTraces(Candidate& candidate) {
    auto slow = [&](int k, const float* variables) { return slowValue(candidate, k, variables); };
    const int n = series_.pairCount();
    bestReach_ = RunTrace{};
    // Run again, recording each run's state at its first arrival at every
    // instruction it executes.
    for (int i = 0; i < n; ++i) {
        RunTrace& trace = bestTraces_[i];
        trace.y = runTracedFrom<RunNotes::Arrivals>(
            candidate.steps, candidate.count,
            RunState::start(static_cast<float>(series_.inputs[i]), settings_.stepLimit), trace,
            slow, arrivalsAt(0) + i, n, departuresAt(0) + i);
        bestErrors_[i] = std::fabs(static_cast<double>(trace.y) - series_.outputs[i]);
        bestReach_.executed[0] |= trace.executed[0];
        bestReach_.executed[1] |= trace.executed[1];
    }
    for (int k = 1; k <= candidate.count; ++k) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            if (!bestTraces_[i].executes(k)) sum += bestErrors_[i];
        unreachedErrors_[k] = sum;
        // The inputs whose runs reach slot k first, each part in its order:
        // a mutation of k runs only those.
        std::uint8_t* order = mutationOrder_[k];
        std::uint8_t missing[TargetSeries::CAPACITY];
        int reached = 0;
        int missed = 0;
        for (int p = 0; p < n; ++p) {
            if (bestTraces_[order[p]].executes(k))
                order[reached++] = order[p];
            else
                missing[missed++] = order[p];
        }
        std::copy(missing, missing + missed, order + reached);
        reaching_[k] = static_cast<std::uint8_t>(reached);
    }
    bestTraced_ = true;
}

// Besides making the listing, this leaves the candidate fully decoded, which the program that
// mutations start from must be.
void StageRun::listBest(Candidate& candidate) {
    decodeAll(candidate);
    Program& program = *listed_;
    program.count = candidate.count;
    for (int k = 1; k <= candidate.count; ++k) {
        letterSlot(candidate, k);
        program.instructions[k] = generator_.instruction(candidate.instructions[k]);
    }
    best_.save(program);
    program.writeListing(listing_, sizeof listing_);
}

#ifndef NDEBUG
namespace {

bool sameInstruction(const Instruction& a, const Instruction& b) {
    return a.kind == b.kind && a.variable == b.variable && a.comparison == b.comparison &&
           a.inputVariable == b.inputVariable && a.jumpTarget == b.jumpTarget &&
           std::strcmp(a.expression, b.expression) == 0;
}

// Whether `valueAt` gives the values of `text` compiled in full, at a few x.
template <class ValueAt>
bool valuesAreOf(ValueAt&& valueAt, const char* text, CompiledExpression& scratch) {
    char copy[EXPRESSION_TEXT_SIZE];
    copyExpressionText(copy, text);
    scratch.compile(copy, 0.0f, 0.0f);
    for (const float x : {0.0f, 1.0f, -1.0f, 2.5f, 13.0f, -7.0f, 123456.0f}) {
        const ExpressionCode::Value value = valueAt(x);
        const float expected = scratch.evaluate(x, 0.0f);
        if (value.failed != (scratch.error != 0)) return false;
        // Compared by bits, so that 0 and -0 count as different and equal NaNs as the same.
        if (!value.failed &&
            std::bit_cast<std::uint32_t>(value.value) != std::bit_cast<std::uint32_t>(expected))
            return false;
    }
    return true;
}

} // namespace

void StageRun::checkInvariants(bool thorough) {
    const Candidate& mutation = *mutation_;
    assert(mutation.count == best_.count && "invariant 1: the mutation program is the best");
    for (int k = 1; k <= best_.count; ++k) {
        assert(mutation.decoded[k] && "invariant 1: the mutation program is decoded");
        assert(sameInstruction(generator_.instruction(mutation.instructions[k]),
                               best_.instructions[k]) &&
               "invariant 1: the mutation program is the best");
    }
    assert(bestTraced_ == (kept_ > 0) &&
           "invariant 3: traces are kept from the first improvement on");
    for (int slot = 0; slot <= PROGRAM_CAPACITY; ++slot) {
        const std::uint8_t* order = slot == 0 ? restartOrder_ : mutationOrder_[slot];
        bool seen[TargetSeries::CAPACITY] = {};
        for (int p = 0; p < series_.pairCount(); ++p) {
            assert(order[p] < series_.pairCount() && !seen[order[p]] &&
                   "invariant 4: an input order holds every input once");
            seen[order[p]] = true;
            if (bestTraced_ && slot >= 1 && slot <= best_.count)
                assert(bestTraces_[order[p]].executes(slot) == (p < reaching_[slot]) &&
                       "invariant 4: a slot's order holds the inputs reaching it first");
        }
    }
    if (!thorough) return;

    CompiledExpression& scratch = plain_->compiled[0];
    for (Candidate* candidate : {restart_.get(), mutation_.get()}) {
        for (int k = 1; k <= candidate->count; ++k) {
            if (!candidate->decoded[k]) {
                assert(candidate->steps[k].evaluate == nullptr &&
                       "invariant 2: a pending slot's run step has no evaluation");
                continue;
            }
            letterSlot(*candidate, k);
            ExpressionCode& code = candidate->codes[k];
            const RunStep step = runStepOf(
                candidate->instructions[k].kind, candidate->instructions[k].variable,
                candidate->instructions[k].comparison, candidate->instructions[k].inputVariable,
                candidate->instructions[k].jumpTarget);
            assert(step == candidate->steps[k] &&
                   candidate->steps[k].evaluate == candidate->steps[k].expression.evaluation() &&
                   "invariant 2: a slot's run step is its instruction's");
            const char* text =
                generator_.expressionText(candidate->instructions[k].expressionState);
            const ShortExpression& expression = candidate->steps[k].expression;
            if (expression.shape != ShortExpression::Shape::None)
                assert(valuesAreOf([&](float x) { return expression.valueAt(x); }, text, scratch) &&
                       "invariant 2: a short expression is its instruction's text's");
            if (code.form >= ExpressionCode::Form::TooLarge) continue;
            assert(valuesAreOf([&](float x) { return code.valueAt(x, 0.0f); }, text, scratch) &&
                   "invariant 2: a built code is its instruction's text's");
        }
    }
    if (!bestTraced_) return;
    best_.restore(*plain_);
    plain_->compileAll();
    const int n = series_.pairCount();
    auto slow = [&](int k, const float* variables) { return slowValue(*mutation_, k, variables); };
    RunTrace reach;
    for (int i = 0; i < n; ++i) {
        RunTrace trace;
        RunTrace before[PROGRAM_CAPACITY + 1]; // what the run executed before reaching k
        int visits[PROGRAM_CAPACITY + 1] = {};
        int steps = 0;
        trace.y = runInstructions(
            plain_->instructions.data(), plain_->count, plain_->stepLimit,
            static_cast<float>(series_.inputs[i]), [&](int k, float x) {
                if (!trace.executes(k)) {
                    const RunState& arrival = arrivalsAt(k)[i];
                    const int input = variableIndex(plain_->instructions[k].inputVariable);
                    assert(arrival.current == k && arrival.stepsLeft == plain_->stepLimit - steps &&
                           std::bit_cast<std::uint32_t>(arrival.variables[input]) ==
                               std::bit_cast<std::uint32_t>(x) &&
                           "invariant 5: an arrival state is where the best's run first came");
                    before[k] = trace;
                }
                ++steps;
                ++visits[k];
                trace.mark(k);
                CompiledExpression& record = plain_->compiled[k];
                const float value = record.evaluate(x, 0.0f);
                return ExpressionValue{value, record.error != 0};
            });
        // Resumed from any of its arrival states, the run ends as it did.
        for (int k = 1; k <= plain_->count; ++k) {
            if (!trace.executes(k)) continue;
            RunTrace resumed;
            resumed.y =
                runTracedFrom(mutation_->steps, mutation_->count, arrivalsAt(k)[i], resumed, slow);
            assert(std::bit_cast<std::uint32_t>(resumed.y) ==
                       std::bit_cast<std::uint32_t>(trace.y) &&
                   (resumed.executed[0] | before[k].executed[0]) == trace.executed[0] &&
                   (resumed.executed[1] | before[k].executed[1]) == trace.executed[1] &&
                   "invariant 5: a run resumed from an arrival state ends as the best's run");
            // A departure is noted only for an instruction the run executed
            // once, and the run resumed there rejoins it.
            const Departure& departure = departuresAt(k)[i];
            assert((departure.next == -1 || visits[k] == 1) &&
                   "invariant 5: a departure is of an instruction executed once");
            const float rejoined = runTracedFrom<RunNotes::Nothing, true>(
                mutation_->steps, mutation_->count, arrivalsAt(k)[i], resumed, slow, nullptr, 0,
                nullptr, &departure, trace.y);
            assert(std::bit_cast<std::uint32_t>(rejoined) ==
                       std::bit_cast<std::uint32_t>(trace.y) &&
                   "invariant 5: a run resumed from an arrival state rejoins the best's run");
        }
        assert(std::bit_cast<std::uint32_t>(trace.y) ==
                   std::bit_cast<std::uint32_t>(bestTraces_[i].y) &&
               "invariant 3: the best's results are those of its runs");
        assert(std::memcmp(trace.executed, bestTraces_[i].executed, sizeof trace.executed) == 0 &&
               "invariant 3: the best's traces are those of its runs");
        const double error = std::fabs(static_cast<double>(trace.y) - series_.outputs[i]);
        assert(std::bit_cast<std::uint64_t>(error) ==
                   std::bit_cast<std::uint64_t>(bestErrors_[i]) &&
               "invariant 3: the best's terms are those of its runs");
        reach.executed[0] |= trace.executed[0];
        reach.executed[1] |= trace.executed[1];
    }
    assert(std::memcmp(reach.executed, bestReach_.executed, sizeof reach.executed) == 0 &&
           "invariant 3: the best's reach joins its traces");
    for (int k = 1; k <= best_.count; ++k) {
        double unreached = 0.0;
        for (int i = 0; i < series_.pairCount(); ++i)
            if (!bestTraces_[i].executes(k)) unreached += bestErrors_[i];
        assert(std::bit_cast<std::uint64_t>(unreached) ==
                   std::bit_cast<std::uint64_t>(unreachedErrors_[k]) &&
               "invariant 3: a slot's unreached sum adds the terms of the runs that miss it");
    }
}
#endif

void StageRun::begin(int stageSize, std::uint32_t seed) {
    generator_.seed(seed);
    // The stage's first program has exactly stageSize instructions and becomes
    // its best without being scored.
    Candidate& first = *mutation_;
    size_ = std::clamp(stageSize, 1, PROGRAM_CAPACITY);
    first.setCount(size_);
    generateSlots(first, 1, first.count);
    sizes_ = DrawDivisor(first.count);
    listBest(first);
    bestTraced_ = false;
    // The inputs whose expected values lie farthest from 0 first: a program
    // that answers about the same for every input, as most do, has its
    // largest terms there, and the orders start nearer where they settle.
    std::uint8_t initial[TargetSeries::CAPACITY];
    for (int i = 0; i < series_.pairCount(); ++i)
        initial[i] = static_cast<std::uint8_t>(i);
    std::stable_sort(initial, initial + series_.pairCount(), [&](int a, int b) {
        return std::fabs(series_.outputs[a]) > std::fabs(series_.outputs[b]);
    });
    for (int i = 0; i < series_.pairCount(); ++i) {
        restartOrder_[i] = initial[i];
        for (auto& order : mutationOrder_)
            order[i] = initial[i];
    }
    tried_ = nullptr;
    tries_ = 0;
    kept_ = 0;
    lastKept_ = 0;
}

void StageRun::checkBeforeTry() {
#ifndef NDEBUG
    ++tries_;
    // Thoroughly after a kept try and at tries 1, 2, 4, 8, ...
    checkInvariants((kept_ > 0 && lastKept_ == tries_ - 1) ||
                    std::has_single_bit(static_cast<std::uint32_t>(tries_)));
#endif
}

float StageRun::tryRestart(float bound) {
    checkBeforeTry();
    Candidate& candidate = *restart_;
    tried_ = &candidate;
    candidate.setCount(generator_.next(sizes_) + 1);
    const bool assignsY = generateSlots(candidate, 1, candidate.count);
    if (neverAssignedScore_ >= bound && !assignsY) return bound;
    // Every run of a restart starts at its first instruction.
    if (!candidate.decoded[1]) decodeSlot(candidate, 1);
    return scoreBelow(candidate, 0, bound);
}

float StageRun::tryMutation(float bound) {
    checkBeforeTry();
    Candidate& candidate = *mutation_;
    tried_ = &candidate;
    // The slot draw comes before the new instruction's own draws.
    const int slot = generator_.next(candidate.jumps) + 1;
    trialBackup_->take(candidate, slot);
    generateSlots(candidate, slot, slot);
    if (bestTraced_ && !bestReach_.executes(slot)) {
        trialBackup_->putBack(candidate, slot);
        return bound;
    }
    // The runs of a mutation start at its slot once the best is traced:
    // decoded now rather than by their first step's slow way.
    if (!candidate.decoded[slot]) decodeSlot(candidate, slot);
    const float score = scoreBelow(candidate, slot, bound);
    if (!(score < bound)) trialBackup_->putBack(candidate, slot);
    return score;
}

StageRun::Candidate& StageRun::childOf(const KeptProgram& kept) {
    Candidate& child = *child_;
    child.setCount(kept.count);
    for (int k = 1; k <= kept.count; ++k) {
        const KeptProgram::Slot& slot = kept.slots[k];
        child.instructions[k] = slot.instruction;
        child.steps[k] = slot.step;
        child.draws[k] = slot.draws;
        child.codes[k].form = ExpressionCode::Form::Unbuilt;
        child.decoded[k] = true;
        child.lettered[k] = true;
    }
    return child;
}

float StageRun::tryCrossover(const KeptProgram& a, const KeptProgram& b, int from, int to,
                             float bound) {
    checkBeforeTry();
    Candidate& child = childOf(a);
    tried_ = &child;
    // The instructions taken from b keep the jump targets drawn for b.
    for (int k = from; k <= to; ++k) {
        const KeptProgram::Slot& slot = b.slots[k];
        child.instructions[k] = slot.instruction;
        child.steps[k] = slot.step;
        child.draws[k] = slot.draws;
    }
    return scoreBelow(child, 0, bound);
}

float StageRun::tryMutationOf(const KeptProgram& parent, float bound) {
    checkBeforeTry();
    Candidate& child = childOf(parent);
    tried_ = &child;
    // The slot draw comes before the new instruction's own draws, whose jump
    // target is drawn modulo the parent's count.
    const int slot = generator_.next(child.jumps) + 1;
    generateSlots(child, slot, slot);
    decodeSlot(child, slot);
    return scoreBelow(child, 0, bound);
}

void StageRun::copyTried(KeptProgram& kept) {
    Candidate& candidate = *tried_;
    kept.count = candidate.count;
    for (int k = 1; k <= candidate.count; ++k) {
        if (!candidate.decoded[k]) decodeSlot(candidate, k);
        letterSlot(candidate, k);
        KeptProgram::Slot& slot = kept.slots[k];
        slot.instruction = candidate.instructions[k];
        slot.step = candidate.steps[k];
        slot.draws = candidate.draws[k];
    }
}

void StageRun::keepTried() {
    Candidate& candidate = *tried_;
    keepTraces(candidate);
    listBest(candidate);
    // The new best is where mutations start from now on.
    if (&candidate == restart_.get()) std::swap(restart_, mutation_);
    if (&candidate == child_.get()) std::swap(child_, mutation_);
    tried_ = nullptr;
#ifndef NDEBUG
    ++kept_;
    lastKept_ = tries_;
#endif
}

void StageRun::end() {
#ifndef NDEBUG
    checkInvariants(true);
#endif
}

} // namespace tolvane
