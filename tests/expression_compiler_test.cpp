// Compiling expression texts: the group split, the leading-minus rule, the
// operand and operator rows, normalisation of the caller's text, texts that
// are not well formed, and the capacities of the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression/compiled_expression.hpp"
#include "support/expression_records.hpp"

namespace tolvane {
namespace {

using testing::bitsOf;
using testing::compileText;
using testing::freshRecord;
using testing::operandsOf;
using testing::operatorsOf;

struct GroupRows {
    std::string text;
    std::vector<std::string> operands;
    std::string operators; // with the end mark "F"
};

struct CompileCase {
    std::string text;
    std::vector<GroupRows> groups; // group 0 first; the last one is the outer level
    float x;
    float value; // expected result of compile at x, y = 0
};

void expectCompiledAs(const CompileCase& c) {
    SCOPED_TRACE("text: " + c.text);
    auto record = freshRecord();
    const float result = compileText(*record, c.text, c.x);
    ASSERT_EQ(record->lastGroup, static_cast<int>(c.groups.size()) - 1);
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        const int k = static_cast<int>(g);
        EXPECT_EQ(std::string(record->groups[k]), c.groups[g].text);
        EXPECT_EQ(operandsOf(*record, k, static_cast<int>(c.groups[g].operands.size())),
                  c.groups[g].operands);
        EXPECT_EQ(operatorsOf(*record, k), c.groups[g].operators);
    }
    EXPECT_EQ(bitsOf(result), bitsOf(c.value));
    EXPECT_EQ(record->error, 0);
}

TEST(CompileTest, GroupsOperandsAndOperators) {
    const std::vector<CompileCase> cases = {
        {"(x+3)*5", {{"x+3", {"x", "3"}, "+F"}, {"@A*5", {"A", "5"}, "*F"}}, 0.0f, 15.0f},
        {"-(x/2)", {{"x/2", {"x", "2"}, "/F"}, {"0-@A", {"0", "A"}, "-F"}}, 0.0f, 0.0f},
        {"((x+1)*(2-x))/3",
         {{"2-x", {"2", "x"}, "-F"},
          {"x+1", {"x", "1"}, "+F"},
          {"@B*@A", {"B", "A"}, "*F"},
          {"@C/3", {"C", "3"}, "/F"}},
         0.0f,
         2.0f / 3.0f},
    };
    for (const auto& c : cases)
        expectCompiledAs(c);
}

TEST(CompileTest, GroupValuesOfTheTestEvaluation) {
    auto record = freshRecord();
    EXPECT_EQ(compileText(*record, "(x+3)*5"), 15.0f);
    EXPECT_EQ(record->values[0], 3.0f);
    EXPECT_EQ(record->values[1], 15.0f);
}

TEST(CompileTest, ShapesOfWellFormedTexts) {
    const std::vector<CompileCase> cases = {
        // No parentheses: one group holding the whole text.
        {"x+3*5", {{"x+3*5", {"x", "3", "5"}, "+*F"}}, 2.0f, 17.0f},
        // Wholly in parentheses: the outer level is the lone label.
        {"(x+3)", {{"x+3", {"x", "3"}, "+F"}, {"@A", {"A"}, "F"}}, 1.0f, 4.0f},
        {"((x))", {{"x", {"x"}, "F"}, {"@A", {"A"}, "F"}, {"@B", {"B"}, "F"}}, 7.0f, 7.0f},
        // Of two siblings the right-hand one is found first.
        {"(x+1)*(2-x)",
         {{"2-x", {"2", "x"}, "-F"}, {"x+1", {"x", "1"}, "+F"}, {"@B*@A", {"B", "A"}, "*F"}},
         3.0f,
         -4.0f},
        // A leading minus reads as zero minus what follows, in any group.
        {"-x+3", {{"0-x+3", {"0", "x", "3"}, "-+F"}}, 1.0f, 2.0f},
        {"x*(-3+x)", {{"0-3+x", {"0", "3", "x"}, "-+F"}, {"x*@A", {"x", "A"}, "*F"}}, 5.0f, 10.0f},
        {"(3)+x", {{"3", {"3"}, "F"}, {"@A+x", {"A", "x"}, "+F"}}, 1.0f, 4.0f},
        // A run of digits and "." is one number operand.
        {"12+3.5*x", {{"12+3.5*x", {"12", "3.5", "x"}, "+*F"}}, 2.0f, 19.0f},
        {"y*2", {{"y*2", {"y", "2"}, "*F"}}, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
        expectCompiledAs(c);
}

TEST(CompileTest, TwentyNestedPairsGiveTwentyOneGroups) {
    const std::string text = std::string(20, '(') + "x+1" + std::string(20, ')');
    auto record = freshRecord();
    EXPECT_EQ(compileText(*record, text, 4.0f), 5.0f);
    ASSERT_EQ(record->lastGroup, 20);
    EXPECT_STREQ(record->groups[0], "x+1");
    for (int k = 1; k <= 20; ++k) {
        const std::string label = {'@', static_cast<char>('A' + k - 1)};
        EXPECT_EQ(std::string(record->groups[k]), label) << "group " << k;
    }
    EXPECT_STREQ(record->groups[20], "@T");
}

TEST(CompileTest, NormalisesTheCallersTextInPlace) {
    std::string normalised;
    auto record = freshRecord();
    EXPECT_EQ(compileText(*record, "3 * X", 2.0f, 0.0f, &normalised), 6.0f);
    EXPECT_EQ(normalised, "3*x");
    EXPECT_STREQ(record->groups[0], "3*x");

    // Y is the variable y after lower-casing.
    EXPECT_EQ(compileText(*record, "\tY + 1\n", 0.0f, 5.0f, &normalised), 6.0f);
    EXPECT_EQ(normalised, "y+1");
}

TEST(CompileTest, StripsBlanksControlCodesAndHighBytes) {
    // Every byte from 1 to 255: only 31 and 33..127 stay, with A..Z lowered.
    std::string text;
    std::string kept;
    for (int c = 1; c <= 255; ++c) {
        text += static_cast<char>(c);
        if (c == 31 || (c >= 33 && c <= 127))
            kept += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    std::string normalised;
    auto record = freshRecord();
    compileText(*record, text, 0.0f, 0.0f, &normalised);
    EXPECT_EQ(normalised, kept);
    EXPECT_EQ(record->error, 0);
}

TEST(CompileTest, DivisionByZeroInTheTestEvaluationIsAbsorbed) {
    auto record = freshRecord();
    EXPECT_EQ(bitsOf(compileText(*record, "1/x", 0.0f)), bitsOf(0.0f));
    EXPECT_EQ(record->error, 0);
    // The record itself is fine: it evaluates for a non-zero x.
    EXPECT_EQ(record->evaluate(4.0f, 0.0f), 0.25f);
}

// Texts that are not well formed: operand i goes with operator i, an operand
// of no known kind ("<" from an unmatched "(", a stray ")", an unknown letter)
// reads as 0, and so does an operand that a group's operators lack.
TEST(CompileTest, TextsThatAreNotWellFormed) {
    struct Case {
        std::string text;
        std::vector<std::string> outerOperands;
        std::string outerOperators;
        float x;
        float value;
    };
    const std::vector<Case> cases = {
        {"(", {"<"}, "F", 5.0f, 0.0f},
        {"((((x", {"<", "<", "<", "<", "x"}, "F", 5.0f, 0.0f},
        // Operands <, x, 1 but one operator: 0 + x, and the 1 is never read.
        {"(x+1", {"<", "x", "1"}, "+F", 5.0f, 5.0f},
        {"x+1)", {"x", "1", ")"}, "+F", 5.0f, 6.0f},
        {"x)(", {"x", ")", "<"}, "F", 5.0f, 5.0f},
        {"a+2", {"a", "2"}, "+F", 5.0f, 2.0f},
        {"", {}, "F", 5.0f, 0.0f},
        {"x+", {"x"}, "+F", 5.0f, 5.0f},
        {"x*+3", {"x", "3"}, "*+F", 2.0f, 6.0f},
        // A minus behind another operator is no sign: x*3 - (missing) at 5.
        {"x*-3", {"x", "3"}, "*-F", 5.0f, 15.0f},
        {"*x", {"x"}, "*F", 5.0f, 0.0f},
        {"2^x", {"2", "x"}, "^F", 5.0f, 2.0f},
        {"@", {}, "F", 5.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        auto record = freshRecord();
        const float result = compileText(*record, c.text, c.x);
        ASSERT_EQ(record->lastGroup, 0);
        EXPECT_EQ(operandsOf(*record, 0, static_cast<int>(c.outerOperands.size())),
                  c.outerOperands);
        EXPECT_EQ(operatorsOf(*record, 0), c.outerOperators);
        EXPECT_EQ(bitsOf(result), bitsOf(c.value));
        EXPECT_EQ(record->error, 0);
    }
}

TEST(CompileTest, EmptyParenthesesMakeAnEmptyGroupThatReadsAsZero) {
    auto record = freshRecord();
    EXPECT_EQ(compileText(*record, "()+x", 3.0f), 3.0f);
    ASSERT_EQ(record->lastGroup, 1);
    EXPECT_STREQ(record->groups[0], "");
    EXPECT_EQ(operatorsOf(*record, 0), "F");
    EXPECT_STREQ(record->groups[1], "@A+x");
}

TEST(CompileTest, MissingDivisorIsADivisionByZero) {
    auto record = freshRecord();
    EXPECT_EQ(bitsOf(compileText(*record, "x/", 5.0f)), bitsOf(0.0f));
    EXPECT_EQ(record->error, 0);
    EXPECT_EQ(bitsOf(record->evaluate(5.0f, 0.0f)), bitsOf(0.0f));
    EXPECT_EQ(record->error, 1);
}

// A record reused for a shorter text keeps stale rows behind the new ones;
// nothing of them may leak into the new expression.
TEST(CompileTest, RecompilingIntoAUsedRecordMatchesAFreshRecord) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"((x+1)*(2-x))/(3+(x*4/2))-5*6", "x*2"},
        {"x+1+2+3", "x+"},      // operand slot 1 holds a stale "1"
        {"x/2", "x/"},          // a stale divisor must not hide the missing one
        {"(x+7)*(x-1)", "x-1"}, // groups 1 and 2 must be emptied
        {"1234.5678*x+99", "()"},
    };
    const float xs[] = {0.0f, 2.0f, -3.5f, 0.1f};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first + " then " + second);
        auto reused = freshRecord();
        auto fresh = freshRecord();
        compileText(*reused, first, 1.0f);
        const float reusedResult = compileText(*reused, second, 1.0f);
        const float freshResult = compileText(*fresh, second, 1.0f);
        EXPECT_EQ(bitsOf(reusedResult), bitsOf(freshResult));
        ASSERT_EQ(reused->lastGroup, fresh->lastGroup);
        for (int k = 0; k < CompiledExpression::GROUP_TEXT_ROWS; ++k)
            EXPECT_STREQ(reused->groups[k], fresh->groups[k]) << "group " << k;
        for (float x : xs) {
            EXPECT_EQ(bitsOf(reused->evaluate(x, 0.0f)), bitsOf(fresh->evaluate(x, 0.0f)));
            EXPECT_EQ(reused->error, fresh->error);
        }
    }
}

// --- Capacities --------------------------------------------------------------

// A sum of `operands` ones written as exactly `length` characters: the ones
// get leading zeros ("001+01+1"), so its value is `operands`.
std::string sumOfOnes(int length, int operands) {
    const int digits = length - (operands - 1);
    std::string text;
    for (int i = 0; i < operands; ++i) {
        const int width = digits / operands + (i < digits % operands ? 1 : 0);
        if (i > 0) text += '+';
        text += std::string(static_cast<std::size_t>(width - 1), '0') + "1";
    }
    return text;
}

TEST(CompileTest, SumOfOnesHelperBuildsWhatItSays) {
    EXPECT_EQ(sumOfOnes(9, 3), "001+01+01");
    EXPECT_EQ(sumOfOnes(5, 3), "1+1+1");
    EXPECT_EQ(sumOfOnes(49, 5).size(), 49u);
}

struct CapacityCase {
    std::string name;
    std::string atLimit;   // compiles normally
    float value;           // its value at x = 2
    std::string pastLimit; // one step beyond: every evaluation fails
};

std::vector<CapacityCase> capacityCases() {
    return {
        {"text of 126 characters",
         "(" + sumOfOnes(40, 5) + ")+(" + sumOfOnes(39, 5) + ")+(" + sumOfOnes(39, 5) + ")", 15.0f,
         "(" + sumOfOnes(40, 5) + ")+(" + sumOfOnes(40, 5) + ")+(" + sumOfOnes(39, 5) + ")"},
        {"26 parenthesised groups", std::string(26, '(') + "x" + std::string(26, ')'), 2.0f,
         std::string(27, '(') + "x" + std::string(27, ')')},
        {"parenthesised group of 49 characters", "(" + sumOfOnes(49, 5) + ")", 5.0f,
         "(" + sumOfOnes(50, 6) + ")"},
        {"parenthesised group of 48 characters beginning with a minus",
         "(-" + sumOfOnes(47, 5) + ")", 3.0f, "(-" + sumOfOnes(48, 5) + ")"},
        {"outer level of 48 characters", sumOfOnes(48, 5), 5.0f, sumOfOnes(49, 5)},
        {"outer level of 48 characters with a label counted as two", "(x)+" + sumOfOnes(45, 5),
         7.0f, "(x)+" + sumOfOnes(46, 5)},
        {"outer level of 48 characters beginning with a minus", "-" + sumOfOnes(47, 5), 3.0f,
         "-" + sumOfOnes(48, 5)},
        {"20 operands in the outer level", sumOfOnes(39, 20), 20.0f, sumOfOnes(41, 21)},
        {"20 operands in a parenthesised group", "(" + sumOfOnes(39, 20) + ")*x", 40.0f,
         "(" + sumOfOnes(41, 21) + ")*x"},
        // 19 operators between the operands and 7 behind them; the operands
        // that those lack read as 0.
        {"26 operators in a group", sumOfOnes(39, 20) + std::string(7, '+'), 20.0f,
         sumOfOnes(39, 20) + std::string(8, '+')},
        {"operand of 9 characters", "000000007+x", 9.0f, "0000000007+x"},
        {"number of 9 characters with a point", "0000001.5*x", 3.0f, "00000001.5*x"},
    };
}

TEST(CompileCapacityTest, AtTheLimitCompilesNormally) {
    for (const auto& c : capacityCases()) {
        SCOPED_TRACE(c.name + ": " + c.atLimit);
        auto record = freshRecord();
        EXPECT_EQ(bitsOf(compileText(*record, c.atLimit, 2.0f)), bitsOf(c.value));
        EXPECT_EQ(record->error, 0);
        EXPECT_EQ(bitsOf(record->evaluate(2.0f, 0.0f)), bitsOf(c.value));
        EXPECT_EQ(record->error, 0);
    }
}

TEST(CompileCapacityTest, PastTheLimitEveryEvaluationFails) {
    for (const auto& c : capacityCases()) {
        SCOPED_TRACE(c.name + ": " + c.pastLimit);
        auto record = freshRecord();
        EXPECT_EQ(bitsOf(compileText(*record, c.pastLimit, 2.0f)), bitsOf(0.0f));
        EXPECT_EQ(record->error, 0);
        for (float x : {0.0f, 2.0f, -1.0f, 1e30f}) {
            EXPECT_EQ(bitsOf(record->evaluate(x, 0.0f)), bitsOf(0.0f));
            EXPECT_EQ(record->error, 1) << "x = " << x;
        }
        // The next compile into the same record works again.
        EXPECT_EQ(compileText(*record, "x+1", 2.0f), 3.0f);
        EXPECT_EQ(record->evaluate(4.0f, 0.0f), 5.0f);
        EXPECT_EQ(record->error, 0);
    }
}

TEST(CompileCapacityTest, TheTextLimitCountsCharactersAfterNormalisation) {
    // The 126-character text with a blank after every character still fits.
    const std::string dense = capacityCases()[0].atLimit;
    std::string spaced;
    for (char c : dense)
        (spaced += c) += ' ';
    ASSERT_GT(spaced.size(), 250u);
    std::string normalised;
    auto record = freshRecord();
    EXPECT_EQ(compileText(*record, spaced, 2.0f, 0.0f, &normalised), 15.0f);
    EXPECT_EQ(normalised, dense);
    EXPECT_EQ(record->evaluate(2.0f, 0.0f), 15.0f);
    EXPECT_EQ(record->error, 0);
}

TEST(CompileCapacityTest, TwentySixGroupsUseLabelsUpToZ) {
    auto record = freshRecord();
    compileText(*record, capacityCases()[1].atLimit);
    EXPECT_EQ(record->lastGroup, 26);
    EXPECT_STREQ(record->groups[25], "@Y");
    EXPECT_STREQ(record->groups[26], "@Z");
}

} // namespace
} // namespace tolvane
