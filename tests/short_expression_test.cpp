// Short expressions are evaluated straight from their operands and operators;
// every one of them, in every shape, against the straight-line code of its text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "engine/expression_code.hpp"
#include "engine/short_expression.hpp"
#include "support/text_code.hpp"

namespace tolvane {
namespace {

// Compares bit patterns, since == would take 0.0f and -0.0f for equal and let a lost sign through.
// Two NaNs match whatever their bits, as == holds for no NaN.
bool sameFloat(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// An operand is a single character in the text: 7 becomes '0' + 7, which is "7". The digit form
// holds for 0 to 9 only.
std::string operandText(std::uint8_t operand) {
    return operand == ShortExpression::X_OPERAND ? "x"
                                                 : std::string(1, static_cast<char>('0' + operand));
}

// The text of `e`, wrapped as the generator may write it.
std::string textOf(const ShortExpression& e, bool wrapped) {
    const std::string a = operandText(e.operands[0]);
    const std::string b = operandText(e.operands[1]);
    const std::string c = operandText(e.operands[2]);
    switch (e.shape) {
    // A pair has one operator, so c and operators[1] stay out of its text.
    case ShortExpression::Shape::Pair:
        return wrapped ? "((" + a + ")" + e.operators[0] + b + ")" : a + e.operators[0] + b;
    // Only the lone operand b is wrapped, so precedence still decides the grouping: 1+2*3 becomes
    // 1+(2)*3, still 7.
    case ShortExpression::Shape::Flat:
        return wrapped ? a + e.operators[0] + "(" + b + ")" + e.operators[1] + c
                       : a + e.operators[0] + b + e.operators[1] + c;
    // The inner parentheses belong to the shape: 8-(3-2) is 7, while 8-3-2 is 3. Wrapping only
    // adds redundant ones, as in 8-(((3)-2)).
    case ShortExpression::Shape::Nest:
        return wrapped ? a + e.operators[0] + "(((" + b + ")" + e.operators[1] + c + "))"
                       : a + e.operators[0] + "(" + b + e.operators[1] + c + ")";
    // The left pair is grouped even against precedence: (1+2)*3 is 9, where the flat text 1+2*3 is
    // 7.
    case ShortExpression::Shape::LeftNest:
        return wrapped ? "((" + a + e.operators[0] + "(" + b + "))" + e.operators[1] + c + ")"
                       : "(" + a + e.operators[0] + b + ")" + e.operators[1] + c;
    case ShortExpression::Shape::None:
        break;
    }
    return "";
}

TEST(ShortExpression, GivesTheValuesOfTheCodeOfItsTextInEveryShape) {
    // Both zeros are here because sameFloat tells them apart. The square of 1e30f overflows a
    // float and that of -1e-30f underflows to zero.
    const float probes[] = {0.0f,
                            -0.0f,
                            1.0f,
                            2.0f,
                            3.0f,
                            7.0f,
                            -13.0f,
                            0.1f,
                            1e30f,
                            -1e-30f,
                            9999998.0f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    const char operators[] = {'+', '-', '*', '/'};
    int checked = 0;
    for (const auto shape : {ShortExpression::Shape::Pair, ShortExpression::Shape::Flat,
                             ShortExpression::Shape::Nest, ShortExpression::Shape::LeftNest}) {
        for (std::uint8_t a = 0; a <= 9; ++a)
            for (std::uint8_t b = 0; b <= 9; ++b)
                for (std::uint8_t c = 0; c <= 9; ++c)
                    for (const char first : operators)
                        for (const char second : operators) {
                            // The text of a pair ignores c and the second operator, so one
                            // combination of them is kept. That leaves 10 * 10 * 4 = 400 pairs
                            // instead of 16000 with repeats.
                            if (shape == ShortExpression::Shape::Pair && (c != 0 || second != '+'))
                                continue;
                            ShortExpression e;
                            e.shape = shape;
                            e.operands[0] = a;
                            e.operands[1] = b;
                            e.operands[2] = c;
                            e.operators[0] = first;
                            e.operators[1] = second;
                            // Runs after the shape, operands and operators are set and before the
                            // first valueAt; one call serves both texts.
                            e.prepare();
                            // Extra parentheses must not change the value, so the same e is held
                            // against the code of both texts.
                            for (const bool wrapped : {false, true}) {
                                const std::string text = textOf(e, wrapped);
                                ExpressionCode code;
                                ASSERT_TRUE(tolvane::testing::codeFromText(code, text.c_str()))
                                    << text;
                                for (const float x : probes) {
                                    const ExpressionCode::Value expected = code.valueAt(x, 0.0f);
                                    const ExpressionCode::Value actual = e.valueAt(x);
                                    // A NaN value reads as a failure (x infinite
                                    // or NaN): a run ends on both alike.
                                    ASSERT_EQ(actual.failed,
                                              expected.failed || std::isnan(expected.value))
                                        << text << " at " << x;
                                    // After a failure only the flags have to agree; the values are
                                    // not compared.
                                    if (!actual.failed) {
                                        ASSERT_TRUE(sameFloat(actual.value, expected.value))
                                            << text << " at " << x << ": " << actual.value << " vs "
                                            << expected.value;
                                    }
                                }
                                // Counts texts, not probes, and only those that passed at every
                                // probe, as a failed ASSERT leaves the test.
                                ++checked;
                            }
                        }
    }
    // Two texts for each of 400 pairs and 3 * 16000 longer expressions make 96800. A loop or skip
    // that drops cases would otherwise pass unnoticed.
    EXPECT_EQ(checked, 2 * (10 * 10 * 4 + 3 * 10 * 10 * 10 * 4 * 4));
}

} // namespace
} // namespace tolvane
