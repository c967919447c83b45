// Writing a program as the C text of fSerVivo: the exact bytes of each line,
// the input variable written in for x, and cutting the text at the buffer size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "program/program.hpp"
#include "support/files.hpp"
#include "support/program_builder.hpp"

namespace tolvane {
namespace {

using testing::assign;
using testing::jumpIf;
using testing::programOf;
using tolvane_test::splitLines;

// HEAD is three lines and an empty one, 48 characters in all, so once a listing is split the line
// of instruction k has index 3 + k. TAIL adds two lines and 12 characters.
const std::string HEAD = "float fSerVivo(float X)\n{\nfloat W=0, Y=0, Z=0;\n\n";
const std::string TAIL = "return Y;\n}\n";

std::string listingOf(const Program& program) {
    std::vector<char> buffer(8192, '#');
    // The result is read back up to the first NUL. The '#' filling holds none, so the text ends
    // where writeListing ends it.
    program.writeListing(buffer.data(), buffer.size());
    return buffer.data();
}

std::unique_ptr<Program> twoInstructionProgram() {
    Instruction first = assign('Y', 'X', "x+3");
    first.comparison = '<'; // unused by an assignment
    first.jumpTarget = 42;  // unused by an assignment
    return programOf({first, jumpIf('Z', '!', 'Y', "(x-1)/2", 1)});
}

const std::string TWO_INSTRUCTION_LISTING = "float fSerVivo(float X)\n"
                                            "{\n"
                                            "float W=0, Y=0, Z=0;\n"
                                            "\n"
                                            "1: Y = X+3;\n"
                                            "2: if( Z ! (Y-1)/2 ) goto 1;\n"
                                            "return Y;\n"
                                            "}\n";

TEST(ListingTest, TwoInstructionProgramByteForByte) {
    const std::string text = listingOf(*twoInstructionProgram());
    // 48 characters before the instructions, 12 for the first, 29 for the second and 12 after
    // them, newlines included.
    EXPECT_EQ(text.size(), 101u);
    EXPECT_EQ(text, TWO_INSTRUCTION_LISTING);
}

TEST(ListingTest, InstructionLines) {
    struct Case {
        Instruction instruction;
        std::string line; // as the third instruction
    };
    // The targets 0 and 59 lie outside a program of three instructions, yet are expected as
    // stored: a listing does not check a jump against the count.
    const std::vector<Case> cases = {
        {jumpIf('W', '=', 'X', "x/2", 0), "3: if( W = X/2 ) goto 0;"},
        {jumpIf('X', '>', 'W', "x*(x-1)", 2), "3: if( X > W*(W-1) ) goto 2;"},
        {jumpIf('Y', '<', 'Z', "1", 59), "3: if( Y < 1 ) goto 59;"},
        {assign('Z', 'Y', "x+x"), "3: Z = Y+Y;"},
        // Both cases of the symbol are written as the input variable.
        {assign('W', 'Z', "X*x-(X)"), "3: W = Z*Z-(Z);"},
        // Nothing else of the text is changed.
        {assign('Y', 'X', "y+2^ 3"), "3: Y = y+2^ 3;"},
    };
    for (const auto& c : cases) {
        auto program = programOf({assign('Y', 'X', "1"), assign('Y', 'X', "2"), c.instruction});
        // Four lines come first, then three instructions and two closing lines: nine in all, with
        // the third instruction at index 6.
        const auto lines = splitLines(listingOf(*program));
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[6], c.line);
    }
}

TEST(ListingTest, ASingleAssignmentGivesSevenLines) {
    auto program = programOf({assign('Y', 'X', "x*2")});
    const std::string text = listingOf(*program);
    EXPECT_EQ(text, HEAD + "1: Y = X*2;\n" + TAIL);
    EXPECT_EQ(splitLines(text).size(), 7u);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ListingTest, NumbersFromTenOnTakeTwoDigits) {
    auto program = programOf({});
    // programOf({}) leaves the count at 0, so it is set by hand along with the slots, which are
    // filled from index 1 because instruction numbers start there.
    program->count = 12;
    for (int k = 1; k <= 12; ++k)
        program->instructions[k] = assign('Y', 'X', "x");
    const auto lines = splitLines(listingOf(*program));
    ASSERT_EQ(lines.size(), 4u + 12u + 2u);
    EXPECT_EQ(lines[4 + 8], "9: Y = X;");
    EXPECT_EQ(lines[4 + 9], "10: Y = X;");
    EXPECT_EQ(lines[4 + 11], "12: Y = X;");
}

TEST(ListingTest, ListsTheTextAsItIsStored) {
    auto program = programOf({assign('Y', 'W', "3 * X")});
    // The upper-case X of the text stands for the input variable W too, and the spaces around *
    // stay until compileAll removes them.
    EXPECT_EQ(listingOf(*program), HEAD + "1: Y = 3 * W;\n" + TAIL);
    program->compileAll(); // normalises the text in place
    EXPECT_EQ(listingOf(*program), HEAD + "1: Y = 3*W;\n" + TAIL);
}

TEST(ListingTest, OnlyInstructionsUpToTheCountAreListed) {
    auto program = programOf({assign('Y', 'X', "1"), assign('Y', 'X', "2"), assign('Y', 'X', "3")});
    program->count = 2;
    EXPECT_EQ(listingOf(*program), HEAD + "1: Y = 1;\n2: Y = 2;\n" + TAIL);
}

TEST(ListingTest, ASecondListingReplacesTheFirst) {
    std::vector<char> buffer(4500, '#');
    auto program = twoInstructionProgram();
    program->writeListing(buffer.data(), buffer.size());
    program->writeListing(buffer.data(), buffer.size());
    EXPECT_EQ(std::string(buffer.data()), TWO_INSTRUCTION_LISTING);

    auto shorter = programOf({assign('Y', 'X', "x")});
    // This text has 70 characters against the 101 already in the buffer, so it reads correctly
    // only if its own NUL is written over the older text.
    shorter->writeListing(buffer.data(), buffer.size());
    EXPECT_EQ(std::string(buffer.data()), HEAD + "1: Y = X;\n" + TAIL);
}

// The longest listing of the search: 60 jumps to 59 with 45-character texts,
// 48 + 9 * 68 + 51 * 69 + 12 = 4191 characters.
TEST(ListingTest, LongestListingOfTheSearchFitsItsBuffer) {
    std::string expression;
    // Eleven rounds of four characters give 44; the closing x makes 45 and completes the sum after
    // the last plus sign.
    while (expression.size() < 44)
        expression += "x+1+";
    expression += "x";
    ASSERT_EQ(expression.size(), 45u);
    auto program = programOf({});
    // A line with a one-digit number has 3 characters up to the space, 8 for the start of the
    // condition, 45 of expression, 11 up to the semicolon and a newline: 68. From instruction 10
    // on it has 69.
    program->count = 60;
    for (int k = 1; k <= 60; ++k)
        program->instructions[k] = jumpIf('W', '=', 'X', expression.c_str(), 59);
    std::vector<char> buffer(4500, '#');
    program->writeListing(buffer.data(), buffer.size());
    EXPECT_EQ(std::strlen(buffer.data()), 4191u);
}

TEST(ListingTest, CutsTheTextToTheBufferSize) {
    const auto program = twoInstructionProgram();
    // Size 1 leaves room for the NUL alone, 24 cuts just before the first newline and 50 just
    // after the first character of instruction 1. At 101 the last newline is lost, 102 holds the
    // 101 characters and the NUL exactly, and 103 leaves one byte over.
    for (std::size_t size : {0u, 1u, 2u, 24u, 50u, 100u, 101u, 102u, 103u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        // The buffer is larger than the largest size tried, so a write past the given size lands
        // inside it and shows as a changed '#'.
        std::vector<char> buffer(200, '#');
        program->writeListing(buffer.data(), size);
        if (size == 0) {
            EXPECT_EQ(buffer[0], '#'); // no room even for the NUL
            continue;
        }
        const std::size_t kept = std::min<std::size_t>(size - 1, TWO_INSTRUCTION_LISTING.size());
        EXPECT_EQ(std::string(buffer.data()), TWO_INSTRUCTION_LISTING.substr(0, kept));
        // Nothing is written past the given size.
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end(),
                                [](char c) { return c == '#'; }));
    }
}

} // namespace
} // namespace tolvane
