#include "engine/drawn_generator.hpp"

#include <algorithm>
#include <bit>
#include <new>
#include <type_traits>

#include "generation/random_source.hpp"
#include "program/program.hpp"
#include "program/program_generation.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOLVANE_VECTOR_DECODE 1
#endif

namespace tolvane {

namespace {

// For each combination of groups, the jump from a kept state to the state
// after each lane's draw (before the expression's first draw, for its lane).
struct LaneJumps {
    alignas(32) std::uint32_t multiplier[16] = {};
    alignas(32) std::uint32_t increment[16] = {};
};
struct LaneJumpTable {
    LaneJumps of[InstructionLanes::GROUP_COMBINATIONS] = {};
    constexpr LaneJumpTable() {
        for (int a = 0; a < ExpressionGenerator::MAX_OPEN_GROUPS; ++a) {
            for (int b = 0; b < (a > 0 ? 1 : ExpressionGenerator::MAX_OPEN_GROUPS); ++b) {
                LaneJumps& jumps = of[InstructionLanes::combinationOf(a, b)];
                for (int lane = 0; lane < InstructionLanes::LANES; ++lane) {
                    const int offset = InstructionLanes::offsetOf(lane, a, b);
                    const DrawJump jump = DrawJump::of(
                        lane == InstructionLanes::EXPRESSION_STATE ? offset : offset + 1);
                    jumps.multiplier[lane] = jump.multiplier;
                    jumps.increment[lane] = jump.increment;
                }
            }
        }
    }
};

// Fills the pool of `generator` from the settings and returns it.
const char* filledPool(ExpressionGenerator& generator, const GenerationSettings& settings) {
    generator.fillPool(settings.digitShare, settings.xSymbolShare, settings.parenShare);
    return generator.pool;
}

} // namespace

DrawnGenerator::DrawnGenerator(const GenerationSettings& settings)
    : settings_(settings),
      lengthBound_(std::min(settings.expressionLength, ExpressionGenerator::MAX_LENGTH_BOUND)),
      operandSlots_(std::clamp(settings.xSymbolShare + settings.digitShare, 1,
                               ExpressionGenerator::POOL_SLOTS)),
      vectorDecode_(DrawStream::vectorFillInUse()), stream_(filledPool(text_, settings)) {
    for (int slot = 0; slot < ExpressionGenerator::POOL_SLOTS; ++slot) {
        const char symbol = text_.pool[slot];
        operandOf_[slot] = symbol == 'x' ? ShortExpression::X_OPERAND
                           : symbol >= '1' && symbol <= '9'
                               ? static_cast<std::uint8_t>(symbol - '0')
                               : NOT_OPERAND;
        isClose_[slot] = symbol == ')';
        isParen_[slot] = symbol == '(' || symbol == ')';
    }
    for (int r = 0; r < 100; ++r) {
        kindOf_[r] = r + 1 <= settings.ifShare ? 'I' : 'S';
        variableOf_[r] = generation_detail::pickVariable(r + 1, settings);
        comparisonOf_[r] = generation_detail::pickComparison(r + 1, settings);
        assignsOf_[r] = kindOf_[r] == 'S';
        yOf_[r] = variableOf_[r] == 'Y';
        variableIndexOf_[r] = static_cast<std::uint8_t>(variableIndex(variableOf_[r]));
        isJumpOf_[r] = kindOf_[r] != 'S';
        jumpTestOf_[r] = JUMP_TESTS.of[static_cast<unsigned char>(comparisonOf_[r])];
    }
    // Bounds above 3 walk each expression pass by pass, by the ")" bits.
    if (lengthBound_ > 3) {
        stream_.setCloseBits(true);
        stream_.seed(1);
    }
}

#ifdef TOLVANE_VECTOR_DECODE
constexpr LaneJumpTable LANE_JUMPS{};

// Sixteen lanes in two vectors of eight: the states by their jumps, then the
// draws and their remainders modulo 100 by 16-bit multiplies, as the vector
// fill makes them.
__attribute__((target("avx2"))) DrawnGenerator::Picks
DrawnGenerator::vectorPicks(const InstructionDraws& draws) const {
    const LaneJumps& jumps =
        LANE_JUMPS.of[InstructionLanes::combinationOf(draws.leadingGroups, draws.innerGroups)];
    const __m256i state = _mm256_set1_epi32(static_cast<int>(draws.state));
    const __m256i mask = _mm256_set1_epi32(0x7FFF);
    const __m256i reciprocal = _mm256_set1_epi32(5243);
    const __m256i hundred = _mm256_set1_epi32(100);
    Picks picks;
    for (std::ptrdiff_t half = 0; half < 2; ++half) {
        const __m256i multiplier =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(jumps.multiplier + 8 * half));
        const __m256i increment =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(jumps.increment + 8 * half));
        const __m256i states = _mm256_add_epi32(_mm256_mullo_epi32(multiplier, state), increment);
        if (half == 0)
            picks.expressionState = static_cast<std::uint32_t>(
                _mm256_extract_epi32(states, InstructionLanes::EXPRESSION_STATE));
        const __m256i drawn = _mm256_and_si256(_mm256_srli_epi32(states, 16), mask);
        const __m256i quotients = _mm256_srli_epi32(_mm256_mulhi_epu16(drawn, reciprocal), 3);
        _mm256_store_si256(reinterpret_cast<__m256i*>(picks.draw + 8 * half), drawn);
        _mm256_store_si256(reinterpret_cast<__m256i*>(picks.percent + 8 * half),
                           _mm256_sub_epi32(drawn, _mm256_madd_epi16(quotients, hundred)));
    }
    return picks;
}
#else
DrawnGenerator::Picks DrawnGenerator::vectorPicks(const InstructionDraws& draws) const {
    return picksOf(StateDraws(draws.state), 0, draws.leadingGroups, draws.innerGroups);
}
#endif

void DrawnGenerator::decodeInstruction(const InstructionDraws& draws, const DrawDivisor& count,
                                       DrawnInstruction& made, RunStep& step) const {
    decode(draws, count, made, step.expression, &step);
}

void DrawnGenerator::decodeFromState(const InstructionDraws& draws, const DrawDivisor& count,
                                     DrawnInstruction& made, ShortExpression& expression,
                                     RunStep* step) const {
    if (draws.longDraws != 0) {
        decodeLong(draws, count, made, expression, step, true);
        return;
    }
    const int a = draws.leadingGroups;
    const int b = draws.innerGroups;
    const Picks picks =
        vectorDecode_ ? vectorPicks(draws) : picksOf(StateDraws(draws.state), 0, a, b);
    assemble(PickedLanes{picks}, a, b, count, made, expression, step);
}

void DrawnGenerator::keepLong(InstructionDraws& draws) {
    int d = stream_.position();
    if (DrawStream::beyondBlock(d)) d = stream_.moveTo(d);
    draws.state = stream_.stateBefore(d);
    draws.number = stream_.numberOf(d);
    draws.leadingGroups = WALKED;
    draws.assignsY = assignsOf_[stream_.percent(d)] & yOf_[stream_.percent(d + 1)];
    // The expression may move the stream on a block: its end is counted by number.
    const SkippedExpression skipped = skipLongExpression(d + 3);
    const int end = skipped.next + 2;
    draws.innerGroups = static_cast<std::uint8_t>(std::min(skipped.passes, 255));
    const std::uint32_t total = stream_.numberOf(end) - draws.number;
    draws.longDraws =
        static_cast<std::uint8_t>(std::min<std::uint32_t>(total, InstructionDraws::LONG_CAPPED));
    stream_.moveTo(end);
}

namespace {

// The draws of a kept instruction one by one: from the stream's buffer, or
// stepped on from the state before the first. Only the buffer's knows the
// expression's passes, and may leave it for the instruction's last two draws.
struct BufferWalk {
    const DrawStream& stream;
    int d;
    // The instruction's draws in all, where the walk may leave the
    // expression once it has no short shape and jump to the last two.
    int total;
    int first;  // the instruction's first draw
    int passes; // of its expression, each of which writes one operator
    // Past the expression, to the instruction's last two draws.
    void leave() { d = first + total - 2; }
    std::uint32_t state() const { return stream.stateBefore(d); }
    int draw() { return stream.draw(d++); }
    int percent() { return stream.percent(d++); }
};
struct StateWalk {
    std::uint32_t current;
    int passes; // unknown: 0
    void leave() {}
    std::uint32_t state() const { return current; }
    int draw() {
        current = current * DrawJump::MULTIPLIER + DrawJump::INCREMENT;
        return drawOf(current);
    }
    int percent() { return draw() % 100; }
};

} // namespace

void DrawnGenerator::decodeLongStep(const InstructionDraws& draws, const DrawDivisor& count,
                                    DrawnInstruction& made, RunStep& step) const {
    if (draws.leadingGroups != WALKED) {
        const int d = stream_.indexOf(draws.number);
        if (d >= 0) [[likely]] {
            assemble(PairLanes{stream_, d, draws.leadingGroups}, 1, 0, count, made, step.expression,
                     &step);
            return;
        }
    }
    decodeLong(draws, count, made, step.expression, &step, false);
}

void DrawnGenerator::decodeLong(const InstructionDraws& draws, const DrawDivisor& count,
                                DrawnInstruction& made, ShortExpression& expression, RunStep* step,
                                bool fromState) const {
    // An index below the block's end leaves the lookahead's draws after it held.
    static_assert(InstructionDraws::LONG_CAPPED <= DrawStream::LOOKAHEAD * 2,
                  "a kept instruction's draws lie in the buffer after its first");
    const int d = fromState ? -1 : stream_.indexOf(draws.number);
    if (draws.leadingGroups != WALKED) {
        // A pair of skipPairs; assemble takes it by an a of at least 1.
        const int a = draws.leadingGroups;
        if (d >= 0) {
            assemble(PairLanes{stream_, d, a}, 1, 0, count, made, expression, step);
            return;
        }
        const StateDraws after(draws.state);
        Picks picks;
        picks.expressionState = after.stateBefore(
            InstructionLanes::pairOffsetOf(InstructionLanes::EXPRESSION_STATE, a));
        for (int lane = 0; lane < InstructionLanes::LANES; ++lane) {
            picks.draw[lane] = after.draw(InstructionLanes::pairOffsetOf(lane, a));
            picks.percent[lane] = picks.draw[lane] % 100;
        }
        assemble(PickedLanes{picks}, 1, 0, count, made, expression, step);
        return;
    }
    if (d >= 0 && draws.longDraws != InstructionDraws::LONG_CAPPED)
        assembleLong(BufferWalk{stream_, d, draws.longDraws, d, draws.innerGroups}, count, made,
                     expression, step);
    else
        assembleLong(StateWalk{draws.state, 0}, count, made, expression, step);
}

template <class Walk>
void DrawnGenerator::assembleLong(Walk walk, const DrawDivisor& count, DrawnInstruction& made,
                                  ShortExpression& expression, RunStep* step) const {
    const int kind = walk.percent();
    const int variable = walk.percent();
    const int comparison = walk.percent();
    const std::uint32_t expressionState = walk.state();
    walkExpression(walk, expression);
    const int input = walk.percent();
    const int jumpTarget = count.remainder(walk.draw());
    if (step != nullptr) {
        setRunStep(*step, variableIndexOf_[variable], variableIndexOf_[input], isJumpOf_[kind],
                   jumpTestOf_[comparison], jumpTarget);
        return;
    }
    made.expressionState = expressionState;
    made.kind = kindOf_[kind];
    made.variable = variableOf_[variable];
    made.comparison = comparisonOf_[comparison];
    made.inputVariable = variableOf_[input];
    made.jumpTarget = jumpTarget;
}

// A text of two or three operands has a short shape whatever its
// parentheses: those around one operand, or around all, change no value, and
// a group of two operands nests the last two (Nest) or the first two
// (LeftNest). Each group notes how many operands stood before it opened.
template <class Walk>
void DrawnGenerator::walkExpression(Walk& walk, ShortExpression& expression) const {
    using Shape = ShortExpression::Shape;
    constexpr int MAX_OPEN = ExpressionGenerator::MAX_OPEN_GROUPS;
    std::uint8_t operands[3] = {};
    int operators[2] = {};
    int operandCount = 0;
    int operatorCount = 0;
    bool allOperands = true; // every operand slot holds x or a digit
    std::uint8_t openedAt[MAX_OPEN];
    int openGroups = 0;
    bool firstTwo = false; // a group holds operands 0 and 1 alone
    bool lastTwo = false;  // operands 1 and 2 alone
    auto take = [&](int slot) {
        const std::uint8_t operand = operandOf_[slot];
        allOperands = allOperands && operand != NOT_OPERAND;
        if (operandCount < 3) operands[operandCount] = operand;
        ++operandCount;
    };
    auto close = [&] {
        const int first = openedAt[--openGroups];
        if (operandCount - first == 2) {
            firstTwo = firstTwo || first == 0;
            lastTwo = lastTwo || first == 1;
        }
    };
    int p = 0;
    // Three operators (passes) make no short shape: where the walk knows
    // that the text has that many, it is not walked.
    const bool left = walk.passes >= 3;
    if (left)
        walk.leave();
    else
        do {
            int slot = walk.percent();
            while (isParen_[slot]) {
                if (openGroups == MAX_OPEN) {
                    slot = operandSlots_.remainder(walk.draw());
                    break;
                }
                ++p;
                openedAt[openGroups++] = static_cast<std::uint8_t>(std::min(operandCount, 255));
                slot = walk.percent();
            }
            take(slot);
            const bool closes = isClose_[walk.percent()] && openGroups > 0;
            if (closes) close();
            p += closes ? 2 : 1;
            const int op = walk.draw() & 3;
            if (operatorCount < 2) operators[operatorCount] = op;
            ++operatorCount;
            ++p;
        } while (p <= lengthBound_);
    if (!left) {
        take(operandSlots_.remainder(walk.draw()));
        // Every group still open closes, innermost first; each close() takes one.
        for (int open = openGroups; open > 0; --open)
            close();
    }
    Shape shape = Shape::None;
    if (allOperands && !left && operandCount == 2) shape = Shape::Pair;
    if (allOperands && !left && operandCount == 3)
        shape = firstTwo ? Shape::LeftNest : lastTwo ? Shape::Nest : Shape::Flat;
    // Of no short shape, the expression is the same however much was walked.
    if (shape == Shape::None) {
        expression = ShortExpression{};
        return;
    }
    expression.shape = shape;
    expression.operands[0] = operands[0];
    expression.operands[1] = operands[1];
    expression.operands[2] = operands[2];
    expression.setOperators(operators[0], operators[1]);
}

// The draws of ExpressionGenerator::generate, pass by pass, without the text:
// a run of parenthesis picks opens groups up to the cap, at the cap one more
// pick is made among the operand slots, then come the operand's closing check
// and the operator; the final operand ends the text.
DrawnGenerator::SkippedExpression DrawnGenerator::skipLongExpression(int d) {
    constexpr int MAX_OPEN = ExpressionGenerator::MAX_OPEN_GROUPS;
    int p = 0;
    int openGroups = 0;
    int passes = 0;
    if (stream_.keepsCloseBits()) {
        // The passes by the parenthesis and ")" bits of the draws, held in
        // registers and shifted along, as long as each pass's run of
        // parenthesis picks lies within the bits known and stays below the
        // cap of open groups; the rest pass by pass below.
        constexpr int RELOAD = MAX_OPEN + 4; // bits known before a window is loaded again
        for (;;) {
            if (DrawStream::beyondBlock(d)) d = stream_.moveTo(d);
            std::uint64_t parens = stream_.nearParenBits(d);
            std::uint64_t closes = stream_.nearCloseBits(d);
            int known = DrawStream::NEAR_BITS;
            bool settled = true;
            do {
                const int run = std::countr_one(parens);
                if (run + 3 > known || openGroups + run >= MAX_OPEN) [[unlikely]] {
                    settled = false;
                    break;
                }
                ++passes;
                openGroups += run;
                // The operand after the run, its closing check, the operator.
                const int closed =
                    static_cast<int>((closes >> (run + 1)) & 1u) & static_cast<int>(openGroups > 0);
                openGroups -= closed;
                p += run + 2 + closed;
                const int used = run + 3;
                d += used;
                parens >>= used;
                closes >>= used;
                known -= used;
                if (p > lengthBound_) return {d + 1, passes};
            } while (known >= RELOAD);
            if (!settled) break;
        }
    }
    do {
        ++passes;
        // A long text may go past the lookahead: move on a block first.
        if (DrawStream::beyondBlock(d)) d = stream_.moveTo(d);
        // Runs past the cap count alike, so the near bits suffice.
        const int run = std::countr_one(stream_.nearParenBits(d));
        if (openGroups + run < MAX_OPEN) [[likely]] {
            openGroups += run;
            p += run;
            d += run + 1;
        } else {
            const int opened = MAX_OPEN - openGroups;
            openGroups = MAX_OPEN;
            p += opened;
            // The pick after the last group that may open is a parenthesis
            // when the run goes on; it is then made again among the operands.
            d += opened + (opened < run ? 2 : 1);
        }
        const int closes =
            static_cast<int>(stream_.picksClose(d)) & static_cast<int>(openGroups > 0);
        openGroups -= closes;
        p += 2 + closes; // the operand, its ")" if one is written, the operator
        d += 2;
    } while (p <= lengthBound_);
    return {d + 1, passes};
}

const char* DrawnGenerator::expressionText(std::uint32_t state) {
    RandomSource random;
    random.seed(state);
    text_.generate(settings_.expressionLength, settings_.xSymbolShare, settings_.digitShare,
                   random);
    return text_.text;
}

Instruction DrawnGenerator::instruction(const DrawnInstruction& drawn) {
    Instruction instruction;
    instruction.kind = drawn.kind;
    instruction.variable = drawn.variable;
    instruction.comparison = drawn.comparison;
    instruction.inputVariable = drawn.inputVariable;
    instruction.jumpTarget = drawn.jumpTarget;
    copyExpressionText(instruction.expression, expressionText(drawn.expressionState));
    return instruction;
}

bool DrawnGenerator::compile(std::uint32_t state, ExpressionCode& code) {
    return compileWalk(StateWalk{state, 0}, code);
}

bool DrawnGenerator::compile(const InstructionDraws& draws, ExpressionCode& code) {
    // The expression's draws begin at the instruction's fourth, in either
    // form; a kept count below the cap says that all of them lie in the buffer.
    const int d = stream_.indexOf(draws.number);
    if (d >= 0 && draws.longDraws != InstructionDraws::LONG_CAPPED)
        return compileWalk(BufferWalk{stream_, d + 3, 0, d, 0}, code);
    return compile(expressionStateOf(draws), code);
}

// The code that ExpressionCode::compileText builds from the expression's
// text, built from the draws as they make the text: compileText reads each
// group in parentheses before the text around it goes on, and so does this,
// one open group per "(" on a stack, handed to the group around it at its ")".
// A draw from the buffer is its remainder there, already made.
template <class Walk> bool DrawnGenerator::compileWalk(Walk walk, ExpressionCode& code) {
    constexpr int MAX_OPEN = ExpressionGenerator::MAX_OPEN_GROUPS;
    static constexpr Join OPERATOR_JOINS[4] = {Join::Add, Join::Subtract, Join::Multiply,
                                               Join::Divide};
    const DrawDivisor operandSlots(std::clamp(settings_.xSymbolShare + settings_.digitShare, 1,
                                              ExpressionGenerator::POOL_SLOTS));
    const char* pool = text_.pool;

    CodeBuilder builder(code);
    // The open groups, innermost last. A group is constructed when it opens:
    // the stack is not cleared up front, as most texts open few groups.
    struct Level {
        Level() {} // NOLINT(modernize-use-equals-default): leaves `group` unconstructed
        union {
            GroupBuilder group;
        };
        Join join;    // how the next operand joins the group
        int operands; // operands taken so far
    };
    static_assert(std::is_trivially_destructible_v<GroupBuilder>);
    Level levels[MAX_OPEN + 1];
    int openGroups = 0;
    auto open = [&](int level) {
        new (&levels[level].group) GroupBuilder(builder);
        levels[level].join = Join::First;
        levels[level].operands = 0;
    };
    open(0);
    // Hands a register to the innermost open group; false past the operand limit.
    auto operand = [&](int reg) {
        Level& level = levels[openGroups];
        level.group.operand(level.join, reg);
        return ++level.operands <= ExpressionCode::GROUP_OPERAND_LIMIT;
    };
    auto symbolOperand = [&](char symbol) {
        if (symbol == 'x') return operand(CodeBuilder::X);
        if (symbol < '1' || symbol > '9') return false; // not what the generator writes
        return operand(builder.constant(static_cast<float>(symbol - '0')));
    };
    auto close = [&] {
        const int reg = levels[openGroups].group.finish();
        --openGroups;
        return operand(reg);
    };

    int p = 0;
    do {
        char symbol = pool[walk.percent()];
        while (symbol == '(' || symbol == ')') {
            if (openGroups == MAX_OPEN) {
                symbol = pool[operandSlots.remainder(walk.draw())];
                break;
            }
            ++p;
            open(++openGroups);
            symbol = pool[walk.percent()];
        }
        if (!symbolOperand(symbol)) return false;
        const bool closes = pool[walk.percent()] == ')' && openGroups > 0;
        if (closes && !close()) return false;
        p += closes ? 2 : 1;
        levels[openGroups].join = OPERATOR_JOINS[walk.draw() % 4];
        ++p;
    } while (p <= lengthBound_);
    if (!symbolOperand(pool[operandSlots.remainder(walk.draw())])) return false;
    ++p;
    if (p + openGroups > ExpressionCode::TEXT_LIMIT) return false;
    while (openGroups > 0)
        if (!close()) return false;
    builder.finish(levels[0].group.finish());
    return code.form != ExpressionCode::Form::TooLarge;
}

} // namespace tolvane
