#pragma once

#include <bit>
#include <cstdint>

#include "engine/draw_stream.hpp"
#include "engine/expression_code.hpp"
#include "engine/short_expression.hpp"
#include "engine/traced_run.hpp"
#include "generation/expression_generator.hpp"
#include "model/generation_settings.hpp"
#include "model/instruction.hpp"

namespace tolvane {

// An instruction as the search keeps it: every field but the expression text,
// which stands as the generator state at which the text's draws begin. The
// text follows from that state alone, so it is made only when it is needed:
// to compile an instruction that a run executes, or to list a program. The
// expression in a short shape, which most texts of the settings have, is made
// beside it as a ShortExpression (Shape::None for other texts), where the
// caller keeps it: the search in its run steps.
struct DrawnInstruction {
    char kind = 'S';
    char variable = 'Y';
    char comparison = '=';
    char inputVariable = 'X';
    std::int32_t jumpTarget = 0;
    std::uint32_t expressionState = 0;
};

// The draws of an instruction kept in place of the instruction: the state
// before its first draw and, for the settings' length bound, the groups its
// expression opens, which together give every field by
// DrawnGenerator::decodeInstruction. An expression beyond the closed form of
// the short shapes' draws (another length bound, or the cap of open groups)
// is kept by the number of its instruction's draws instead (`longDraws`), and
// decoded by taking them one by one as ExpressionGenerator::generate would.
struct InstructionDraws {
    std::uint32_t state = 0;
    // The number of its first draw in the stream (DrawStream::numberOf), by
    // which a decode reads the draws from the buffer while it holds them.
    std::uint32_t number = 0;
    // The "(" picks before the first operand, and where there are none, the
    // "(" picks before the second.
    std::uint8_t leadingGroups = 0;
    std::uint8_t innerGroups = 0;
    // Whether the instruction assigns Y, known at once: a program that never
    // does is not worth running.
    bool assignsY = false;
    // 0 for the closed form; else the instruction's draws in all, LONG_CAPPED
    // for that many or more (decoded from `state` then, never from the buffer).
    std::uint8_t longDraws = 0;
    static constexpr std::uint8_t LONG_CAPPED = 255;
};
static_assert(sizeof(InstructionDraws) == 12, "a kept instruction stays three words");

// Where the draws of an instruction with a short shape's draws lie, one lane
// each: their offsets from the instruction's first draw follow from a and b
// alone (see DrawnGenerator). Both shapes' draws are read, without branches
// on them.
struct InstructionLanes {
    enum Lane {
        KIND,
        VARIABLE,
        COMPARISON,
        EXPRESSION_STATE, // the state before the expression's first draw
        FIRST,            // the first operand
        FIRST_OPERATOR,
        PAIR_SECOND, // the second operand of "(..(s1 o1 s2)..)"
        SECOND,      // the second operand of the other shapes
        CLOSES,      // the closing check after it
        SECOND_OPERATOR,
        THIRD,
        INPUT_VARIABLE,
        JUMP_TARGET,
        LANES
    };
    // Each lane's offset, with a and b the instruction's groups; the lane of
    // the expression's state stands for the state before that draw.
    static constexpr int offsetOf(int lane, int a, int b) {
        const int x = 3;                             // the expression's first draw
        const int e = a > 0 ? x + a + 4 : x + 7 + b; // the draw after the expression
        constexpr int FIXED[] = {0, 1, 2, 3};
        switch (lane) {
        case FIRST:
            return x + a;
        case FIRST_OPERATOR:
            return x + a + 2;
        case PAIR_SECOND:
            return x + a + 3;
        case SECOND:
            return x + 3 + b;
        case CLOSES:
            return x + 4 + b;
        case SECOND_OPERATOR:
            return x + 5 + b;
        case THIRD:
            return x + 6 + b;
        case INPUT_VARIABLE:
            return e;
        case JUMP_TARGET:
            return e + 1;
        default:
            return FIXED[lane];
        }
    }
    // offsetOf of a pair of a leading groups, also for a = 0 (bounds 0 and
    // 1 make one pass whatever a is): the lanes that follow a move with it.
    static constexpr int pairOffsetOf(int lane, int a) {
        const bool moves = lane == FIRST || lane == FIRST_OPERATOR || lane == PAIR_SECOND ||
                           lane == INPUT_VARIABLE || lane == JUMP_TARGET;
        return offsetOf(lane, 1, 0) + (moves ? a - 1 : 0);
    }
    static constexpr int LANE_SLOTS = 16; // LANES, rounded up to two vectors of eight
    struct Picks {
        alignas(32) int draw[LANE_SLOTS];    // the draw of each lane
        alignas(32) int percent[LANE_SLOTS]; // modulo 100
        std::uint32_t expressionState;
    };
    // The kept draws' combination of groups: 1 to 19 for a, 20 + b for a = 0.
    static constexpr int GROUP_COMBINATIONS = 2 * ExpressionGenerator::MAX_OPEN_GROUPS;
    static constexpr int combinationOf(int a, int b) {
        return a > 0 ? a : ExpressionGenerator::MAX_OPEN_GROUPS + b;
    }
};

// Makes the instructions of Program::generate and Program::generateInstruction
// from the same draws in the same order, as DrawnInstructions: of each
// expression it takes only as many draws as ExpressionGenerator::generate
// would, without writing the text. An instruction can also be only skipped
// over, its draws kept, and decoded from them later: most instructions the
// search makes are never executed.
class DrawnGenerator {
  public:
    using Picks = InstructionLanes::Picks;

    explicit DrawnGenerator(const GenerationSettings& settings);

    void seed(std::uint32_t state) { stream_.seed(state); }
    // The state before the next draw, as RandomSource::state() would give it.
    std::uint32_t state() const { return stream_.stateBefore(stream_.position()); }

    // One draw, as RandomSource::next.
    int next() {
        const int d = stream_.position();
        const int value = stream_.draw(d);
        stream_.moveTo(d + 1);
        return value;
    }
    // One draw's remainder by `divisor`.
    int next(const DrawDivisor& divisor) { return divisor.remainder(next()); }

    // As Program::generateInstruction, with the jump target drawn modulo
    // `count`; sets `expression` to the instruction's short expression.
    void generateInstruction(DrawnInstruction& made, ShortExpression& expression,
                             const DrawDivisor& count) {
        const int d = stream_.position();
        const Groups groups = groupsOf(stream_.nearParenBits(d));
        if (lengthBound_ != 2 || groups.beyondShort) [[unlikely]] {
            InstructionDraws draws;
            bool assignsY = false;
            if (lengthBound_ <= 1)
                skipPairs(
                    0, 0, &draws, [](int) {}, assignsY);
            else
                keepLong(draws);
            decodeLong(draws, count, made, expression, nullptr, false);
            return;
        }
        assemble(BufferLanes{stream_, d, groups.leading, groups.inner}, groups.leading,
                 groups.inner, count, made, expression);
        stream_.moveTo(d + instructionLength(groups.leading, groups.inner));
    }
    // Takes the draws of instructions first to last, those that
    // generateInstruction would make, keeping each instruction's draws in
    // draws[k] and calling `kept(k)`. draws[k].assignsY tells whether
    // instruction k assigns Y; returns whether any of them does.
    template <class Kept>
    bool skipInstructions(int first, int last, InstructionDraws* draws, Kept&& kept) {
        bool anyAssignsY = false;
        if (lengthBound_ != 2) [[unlikely]]
            return skipOther(first, last, draws, kept);
        int d = stream_.position();
        // The parenthesis bits of draws d on, held in two registers and
        // shifted along the chain of instruction lengths, so that a link
        // waits for shifts instead of a load; loaded again once fewer than
        // WINDOW_NEED of its bits are known, every eight links or so. The
        // loop holds few other values, so that the window stays in registers.
        DrawStream::WideBits window = stream_.wideParenBits(d);
        int known = DrawStream::WIDE_NEAR_BITS;
        for (int k = first; k <= last; ++k) {
            // A new block before the lookahead could run out.
            if (DrawStream::beyondBlock(d)) [[unlikely]]
                d = stream_.moveTo(d);
            if (known < WINDOW_NEED) [[unlikely]] {
                window = stream_.wideParenBits(d);
                known = DrawStream::WIDE_NEAR_BITS;
            }
            const Groups groups = groupsOf(window.low);
            if (groups.beyondShort) [[unlikely]] {
                stream_.moveTo(d);
                keepLong(draws[k]);
                anyAssignsY |= draws[k].assignsY;
                kept(k);
                d = stream_.position();
                known = 0;
                continue;
            }
            const bool assignsY = assignsOf_[stream_.percent(d)] & yOf_[stream_.percent(d + 1)];
            InstructionDraws keep;
            keep.state = stream_.stateBefore(d);
            keep.number = stream_.numberOf(d);
            keep.leadingGroups = static_cast<std::uint8_t>(groups.leading);
            keep.innerGroups = static_cast<std::uint8_t>(groups.inner);
            keep.assignsY = assignsY;
            draws[k] = keep;
            anyAssignsY |= assignsY;
            kept(k);
            const int length = instructionLength(groups.leading, groups.inner);
            d += length; // from 10 to 31
            window.low = (window.low >> length) | (window.high << (64 - length));
            window.high >>= length;
            known -= length;
        }
        stream_.moveTo(d);
        return anyAssignsY;
    }
    // skipInstructions for the other bounds; out of line, so that the loop
    // of the settings' bound stays in its caller.
    template <class Kept>
    [[gnu::noinline]] bool skipOther(int first, int last, InstructionDraws* draws, Kept&& kept) {
        bool anyAssignsY = false;
        if (lengthBound_ <= 1) {
            skipPairs(first, last, draws, kept, anyAssignsY);
            return anyAssignsY;
        }
        if (lengthBound_ == 3) {
            skipThrees(first, last, draws, kept, anyAssignsY);
            return anyAssignsY;
        }
        // No closed form for longer bounds: each expression is walked pass by pass.
        for (int k = first; k <= last; ++k) {
            keepLong(draws[k]);
            anyAssignsY |= draws[k].assignsY;
            kept(k);
        }
        return anyAssignsY;
    }
    // Bounds 0 and 1, whose every text makes one pass: the closed form of a
    // pair, a + 4 draws for a leading groups, also for a = 0. Kept as long
    // draws, so that the decode of the settings' bound never meets them.
    template <class Kept>
    void skipPairs(int first, int last, InstructionDraws* draws, Kept&& kept, bool& anyAssignsY) {
        int d = stream_.position();
        DrawStream::WideBits window = stream_.wideParenBits(d);
        int known = DrawStream::WIDE_NEAR_BITS;
        for (int k = first; k <= last; ++k) {
            if (DrawStream::beyondBlock(d)) [[unlikely]]
                d = stream_.moveTo(d);
            if (known < WINDOW_NEED) [[unlikely]] {
                window = stream_.wideParenBits(d);
                known = DrawStream::WIDE_NEAR_BITS;
            }
            const int a = std::countr_one(window.low >> 3);
            if (a >= ExpressionGenerator::MAX_OPEN_GROUPS) [[unlikely]] {
                stream_.moveTo(d);
                keepLong(draws[k]);
                anyAssignsY |= draws[k].assignsY;
                kept(k);
                d = stream_.position();
                known = 0;
                continue;
            }
            const int length = pairLength(a);
            const bool assignsY = assignsOf_[stream_.percent(d)] & yOf_[stream_.percent(d + 1)];
            InstructionDraws keep;
            keep.state = stream_.stateBefore(d);
            keep.number = stream_.numberOf(d);
            keep.leadingGroups = static_cast<std::uint8_t>(a);
            keep.innerGroups = 0;
            keep.assignsY = assignsY;
            keep.longDraws = static_cast<std::uint8_t>(length);
            draws[k] = keep;
            anyAssignsY |= assignsY;
            kept(k);
            d += length;
            window.low = (window.low >> length) | (window.high << (64 - length));
            window.high >>= length;
            known -= length;
        }
        stream_.moveTo(d);
    }

    // Bound 3, in closed form as keepLong would keep each: a text of a
    // leading groups makes one pass (a + 4 draws) but where a is 0, as under
    // bound 2 (7 + b draws, b the groups before its second operand), or where
    // a is 1 and the closing check after its first operand closes nothing:
    // "(s1 o1" makes a second pass, 8 + b draws. The decode walks the draws.
    template <class Kept>
    void skipThrees(int first, int last, InstructionDraws* draws, Kept&& kept, bool& anyAssignsY) {
        constexpr int NEED = 3 + 4 + ExpressionGenerator::MAX_OPEN_GROUPS + 1;
        int d = stream_.position();
        DrawStream::WideBits window = stream_.wideParenBits(d);
        int known = DrawStream::WIDE_NEAR_BITS;
        for (int k = first; k <= last; ++k) {
            if (DrawStream::beyondBlock(d)) [[unlikely]]
                d = stream_.moveTo(d);
            if (known < NEED) [[unlikely]] {
                window = stream_.wideParenBits(d);
                known = DrawStream::WIDE_NEAR_BITS;
            }
            const std::uint64_t parens = window.low >> 3;
            const int a = std::countr_one(parens);
            // The closing check after the first operand, read for any a: only a = 1 needs it.
            const bool closesFirst = isClose_[stream_.percent(d + 3 + a + 1)];
            const bool second = a == 0 || (a == 1 && !closesFirst);
            const int b = second ? std::countr_one(parens >> (a == 0 ? 3 : 4)) : 0;
            if (a + b >= ExpressionGenerator::MAX_OPEN_GROUPS) [[unlikely]] {
                stream_.moveTo(d);
                keepLong(draws[k]);
                anyAssignsY |= draws[k].assignsY;
                kept(k);
                d = stream_.position();
                known = 0;
                continue;
            }
            const int length = 3 + (second ? (a == 0 ? 7 : 8) + b : a + 4) + 2;
            const bool assignsY = assignsOf_[stream_.percent(d)] & yOf_[stream_.percent(d + 1)];
            InstructionDraws keep;
            keep.state = stream_.stateBefore(d);
            keep.number = stream_.numberOf(d);
            keep.leadingGroups = WALKED;
            keep.innerGroups = static_cast<std::uint8_t>(second ? 2 : 1);
            keep.assignsY = assignsY;
            keep.longDraws = static_cast<std::uint8_t>(length);
            draws[k] = keep;
            anyAssignsY |= assignsY;
            kept(k);
            d += length;
            window.low = (window.low >> length) | (window.high << (64 - length));
            window.high >>= length;
            known -= length;
        }
        stream_.moveTo(d);
    }

    // The instruction whose draws skipInstructions kept, with the same `count`.
    void decodeInstruction(const InstructionDraws& draws, const DrawDivisor& count,
                           DrawnInstruction& made, ShortExpression& expression) const {
        if (draws.longDraws != 0) {
            decodeLong(draws, count, made, expression, nullptr, false);
            return;
        }
        decode(draws, count, made, expression, nullptr);
    }
    // Its run step instead: every field of `step` but its expression is set
    // as decodeRunStep sets it from the instruction. `made` is left as it
    // is: its fields are wanted only to list the program, or to compile an
    // expression of no short shape, by the overload above, and most decoded
    // instructions are neither.
    // Out of line, the search's one copy of the decode; for draws in closed
    // form only (longDraws 0), for which the search calls it.
    void decodeInstruction(const InstructionDraws& draws, const DrawDivisor& count,
                           DrawnInstruction& made, RunStep& step) const;
    // The same for draws of either form.
    void decodeAnyInstruction(const InstructionDraws& draws, const DrawDivisor& count,
                              DrawnInstruction& made, RunStep& step) const {
        if (draws.longDraws != 0) [[unlikely]] {
            decodeLongStep(draws, count, made, step);
            return;
        }
        decodeInstruction(draws, count, made, step);
    }
    // The same read only by jump-ahead from the kept state, never from the
    // buffer, for the tests to compare the two ways.
    void decodeInstructionFromState(const InstructionDraws& draws, const DrawDivisor& count,
                                    DrawnInstruction& made, ShortExpression& expression) const {
        decodeFromState(draws, count, made, expression, nullptr);
    }

    // The state at which the expression's draws begin, of an instruction
    // whose draws skipInstructions kept: its fourth draw's, in either form.
    static std::uint32_t expressionStateOf(const InstructionDraws& draws) {
        static_assert(InstructionLanes::offsetOf(InstructionLanes::EXPRESSION_STATE, 0, 0) == 3);
        static constexpr DrawJump THREE = DrawJump::of(3);
        return THREE.from(draws.state);
    }

    // The text ExpressionGenerator::generate makes from `state`, into the
    // generator's `text`.
    const char* expressionText(std::uint32_t state);
    // The instruction as Program::generateInstruction would have written it.
    Instruction instruction(const DrawnInstruction& drawn);
    // Builds the straight-line code of the expression whose draws begin at
    // `state`. Returns false when the text does not fit straight-line code.
    bool compile(std::uint32_t state, ExpressionCode& code);
    // The same of the instruction whose draws skipInstructions kept, read
    // from the stream's buffer while it holds them.
    bool compile(const InstructionDraws& draws, ExpressionCode& code);

  private:
    using Lanes = InstructionLanes;

    // Draw order of an instruction: kind, variable, comparison, expression,
    // input variable, jump target.
    //
    // The length bound of the settings, 2, gives the expression's draws in
    // closed form, from the parenthesis picks alone. A text that opens a
    // groups (a > 0) ends after its first pass: a + 4 draws with the final
    // operand, "(..(s1 o1 s2)..)" whatever its closing check finds. One that
    // begins with an operand (3 draws, at 2 characters) makes a second pass
    // that opens b groups: 7 + b draws, "s1 o1 s2 o2 s3" with no group or one
    // around s2 alone, else "s1 o1 (s2 o2 s3)". Either way s1 is draw a and o1
    // draw a + 2 of the expression. Other bounds, and the cap of open groups,
    // are kept by keepLong.
    struct Groups {
        int leading;      // a
        int inner;        // b
        bool beyondShort; // at the cap of open groups; the callers test the bound
    };
    // The groups of the instruction whose draws begin at draw d, from
    // `window`, the parenthesis bits of draws d on. Groups past 20 draws are
    // beyondShort either way, so the bits of draws d to d + WINDOW_NEED - 1
    // suffice: those after them may be anything.
    static constexpr int WINDOW_NEED = 3 + 3 + ExpressionGenerator::MAX_OPEN_GROUPS;
    static Groups groupsOf(std::uint64_t window) {
        const std::uint64_t parens = window >> 3;
        const int a = std::countr_one(parens);
        // b means nothing after a > 0: 0 then, so that every draw read stays
        // near; by a mask, as a branch on the draws would be mispredicted.
        const int b = std::countr_one(parens >> 3) & -static_cast<int>(a == 0);
        return {a, b, a + b >= ExpressionGenerator::MAX_OPEN_GROUPS};
    }
    static int instructionLength(int a, int b) { return 3 + (a > 0 ? a + 4 : 7 + b) + 2; }
    static int pairLength(int a) { return Lanes::pairOffsetOf(Lanes::JUMP_TARGET, a) + 1; }

    // The picks of the instruction whose draws begin at draw d of `draws`
    // (the stream, or the draws after a kept state).
    template <class Draws> static Picks picksOf(const Draws& draws, int d, int a, int b) {
        Picks picks;
        picks.expressionState =
            draws.stateBefore(d + Lanes::offsetOf(Lanes::EXPRESSION_STATE, a, b));
        for (int lane = 0; lane < Lanes::LANES; ++lane) {
            picks.draw[lane] = draws.draw(d + Lanes::offsetOf(lane, a, b));
            picks.percent[lane] = picks.draw[lane] % 100;
        }
        return picks;
    }
    // The picks of kept draws, with the CPU's vector unit (picksOf where the
    // build has none).
    Picks vectorPicks(const InstructionDraws& draws) const;

    // What assemble reads of an instruction's draws, by lane: from picks
    // made by jump-ahead, or from the stream's buffer where it still holds
    // them, which takes a load a lane.
    struct PickedLanes {
        const Picks& picks;
        int percent(int lane) const { return picks.percent[lane]; }
        int draw(int lane) const { return picks.draw[lane]; }
        std::uint32_t expressionState() const { return picks.expressionState; }
    };
    // The lanes of a pair's draws under bounds 0 and 1, whose a may be 0:
    // assemble then takes a of at least 1, as the pair it is.
    struct PairLanes {
        const DrawStream& stream;
        int d;
        int a;
        int at(int lane) const { return d + Lanes::pairOffsetOf(lane, a); }
        int percent(int lane) const { return stream.percent(at(lane)); }
        int draw(int lane) const { return stream.draw(at(lane)); }
        std::uint32_t expressionState() const {
            return stream.stateBefore(at(Lanes::EXPRESSION_STATE));
        }
    };
    struct BufferLanes {
        const DrawStream& stream;
        int d; // the instruction's first draw
        int a;
        int b;
        int at(int lane) const { return d + Lanes::offsetOf(lane, a, b); }
        int percent(int lane) const { return stream.percent(at(lane)); }
        int draw(int lane) const { return stream.draw(at(lane)); }
        std::uint32_t expressionState() const {
            return stream.stateBefore(at(Lanes::EXPRESSION_STATE));
        }
    };
    [[gnu::always_inline]] void decode(const InstructionDraws& draws, const DrawDivisor& count,
                                       DrawnInstruction& made, ShortExpression& expression,
                                       RunStep* step) const {
        const int d = stream_.indexOf(draws.number);
        if (d >= 0) [[likely]] {
            assemble(BufferLanes{stream_, d, draws.leadingGroups, draws.innerGroups},
                     draws.leadingGroups, draws.innerGroups, count, made, expression, step);
            return;
        }
        decodeFromState(draws, count, made, expression, step);
    }
    // Out of line: its aligned picks would make every decode align the stack.
    void decodeFromState(const InstructionDraws& draws, const DrawDivisor& count,
                         DrawnInstruction& made, ShortExpression& expression, RunStep* step) const;

    // Makes the instruction of `picks`, with a its leading groups, into `made`
    // and `expression`. The fields are stored one by one after all draws are
    // read: a record assembled on the stack and copied whole would be loaded
    // with wide reads that wait for its narrow stores.
    // With `step`, its run step instead of `made`, from the same picks.
    template <class Picked>
    void assemble(const Picked& picks, int a, int b, const DrawDivisor& count,
                  DrawnInstruction& made, ShortExpression& expression,
                  RunStep* step = nullptr) const {
        // Without branches: every choice below is random.
        using Shape = ShortExpression::Shape;
        const bool pair = a > 0;
        const std::uint8_t first = operandOf_[picks.percent(Lanes::FIRST)];
        const std::uint8_t pairSecond =
            operandOf_[operandSlots_.remainder(picks.draw(Lanes::PAIR_SECOND))];
        const std::uint8_t second = operandOf_[picks.percent(Lanes::SECOND)];
        const std::uint8_t third = operandOf_[operandSlots_.remainder(picks.draw(Lanes::THIRD))];
        const bool closes = (b > 0) & isClose_[picks.percent(Lanes::CLOSES)];
        // "s1 o1 s2 o2 s3" with no group or one around s2 alone, else nested.
        const int nest = static_cast<int>(b > 1) | (static_cast<int>(b == 1) & !closes);
        // Choices by masks: the compiler would branch on a and b.
        const unsigned pairMask = 0u - static_cast<unsigned>(pair);
        const auto operand0 = first;
        const auto operand1 =
            static_cast<std::uint8_t>(second ^ ((pairSecond ^ second) & pairMask));
        const auto operand2 = static_cast<std::uint8_t>(third & ~pairMask); // X_OPERAND is 0
        const bool operands = (operand0 | operand1 | operand2) != NOT_OPERAND;
        const int flatOrNest = static_cast<int>(Shape::Flat) + nest;
        const int shape = static_cast<int>(
            (static_cast<unsigned>(flatOrNest) ^
             ((static_cast<unsigned>(Shape::Pair) ^ static_cast<unsigned>(flatOrNest)) &
              pairMask)) &
            (0u - static_cast<unsigned>(operands)));
        const int firstOperator = picks.draw(Lanes::FIRST_OPERATOR) & 3;
        const int secondOperator = picks.draw(Lanes::SECOND_OPERATOR) & 3;
        const int jumpTarget = count.remainder(picks.draw(Lanes::JUMP_TARGET));
        // The run step's fields by tables of the picks, not from the letters.
        const int variableAt = variableIndexOf_[picks.percent(Lanes::VARIABLE)];
        const int inputAt = variableIndexOf_[picks.percent(Lanes::INPUT_VARIABLE)];
        const bool jump = isJumpOf_[picks.percent(Lanes::KIND)];
        const Test jumpTest = jumpTestOf_[picks.percent(Lanes::COMPARISON)];
        // Stored only now: a byte store could be any of the picks read above.
        expression.constants[0] = short_expression_detail::OPERAND_VALUES.of[operand0];
        expression.constants[1] = short_expression_detail::OPERAND_VALUES.of[operand1];
        expression.constants[2] = short_expression_detail::OPERAND_VALUES.of[operand2];
        expression.evaluator =
            ShortExpression::evaluatorOf(shape, firstOperator, secondOperator,
                                         ShortExpression::xOperands(operand0, operand1, operand2));
        expression.shape = static_cast<Shape>(shape);
        expression.operators[0] = ShortExpression::OPERATOR_OF[firstOperator];
        expression.operators[1] = ShortExpression::OPERATOR_OF[secondOperator];
        expression.operands[0] = operand0;
        expression.operands[1] = operand1;
        expression.operands[2] = operand2;
        if (step != nullptr) {
            setRunStep(*step, variableAt, inputAt, jump, jumpTest, jumpTarget);
            return;
        }
        made.expressionState = picks.expressionState();
        made.kind = kindOf_[picks.percent(Lanes::KIND)];
        made.variable = variableOf_[picks.percent(Lanes::VARIABLE)];
        made.comparison = comparisonOf_[picks.percent(Lanes::COMPARISON)];
        made.inputVariable = variableOf_[picks.percent(Lanes::INPUT_VARIABLE)];
        made.jumpTarget = jumpTarget;
    }
    static_assert(3 + 7 + (ExpressionGenerator::MAX_OPEN_GROUPS - 1) + 2 <= StateDraws::SPAN,
                  "a kept instruction's draws lie within the span of StateDraws");

    // Keeps the draws of the next instruction in `draws` by their number,
    // its expression walked pass by pass; for any bound. Its leadingGroups
    // are WALKED, which no closed form has, and its innerGroups the
    // expression's passes (at most 255).
    void keepLong(InstructionDraws& draws);
    static constexpr std::uint8_t WALKED = 0xFF;
    // The index of the draw after the expression whose draws begin at draw
    // d, pass by pass (moving on a block where the text goes past the
    // lookahead), and the number of its passes, that of its operators.
    struct SkippedExpression {
        int next;
        int passes;
    };
    SkippedExpression skipLongExpression(int d);
    // decodeLong of a run step, out of line: a pair of skipPairs from the
    // buffer by the closed form alone, all else by decodeLong.
    void decodeLongStep(const InstructionDraws& draws, const DrawDivisor& count,
                        DrawnInstruction& made, RunStep& step) const;
    // The decode of long draws: a pair of skipPairs, or those kept by
    // keepLong, from the buffer where it holds them all and `fromState` is
    // not asked, else stepped on from the kept state.
    void decodeLong(const InstructionDraws& draws, const DrawDivisor& count, DrawnInstruction& made,
                    ShortExpression& expression, RunStep* step, bool fromState) const;
    // The instruction of the draws `walk` hands out one by one, as decode makes it.
    template <class Walk>
    void assembleLong(Walk walk, const DrawDivisor& count, DrawnInstruction& made,
                      ShortExpression& expression, RunStep* step) const;
    // Takes the draws of one expression from `walk` as ExpressionGenerator::generate
    // does, and sets `expression` to it in a short shape where it has one.
    template <class Walk> void walkExpression(Walk& walk, ShortExpression& expression) const;
    // compile of the expression whose draws `walk` hands out.
    template <class Walk> bool compileWalk(Walk walk, ExpressionCode& code);

    GenerationSettings settings_;
    int lengthBound_;
    // The letter of each percent choice, by the draw modulo 100.
    char kindOf_[100] = {};
    char variableOf_[100] = {};
    char comparisonOf_[100] = {};
    // The short-expression operand of each pool slot; NOT_OPERAND for others.
    static constexpr std::uint8_t NOT_OPERAND = 0xFF;
    std::uint8_t operandOf_[100] = {};
    bool isClose_[100] = {}; // the ")" slots of the pool
    bool isParen_[100] = {}; // the "(" and ")" slots
    // Whether the kind, and the variable, of each percent choice are those of an assignment to Y.
    bool assignsOf_[100] = {};
    bool yOf_[100] = {};
    // The run step's fields of each percent choice: the variable's index,
    // whether the kind is a jump, the comparison's test as a jump's.
    std::uint8_t variableIndexOf_[100] = {};
    bool isJumpOf_[100] = {};
    Test jumpTestOf_[100] = {};
    DrawDivisor operandSlots_;
    bool vectorDecode_; // decodeInstruction by vectorPicks
    ExpressionGenerator text_;
    DrawStream stream_;
};

} // namespace tolvane
