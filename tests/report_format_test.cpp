/*
 * Pins down the text of a report byte by byte, first as the formatting functions produce it in
 * memory, then as ReportFile leaves it on disk. The formatting tests mostly go through header()
 * and entry(), which turn a filled buffer and its returned length into a string to compare with
 * the expected text. The file tests write through ReportFile and read the result back by its path.
 * Both halves share HEADER, SEPARATOR and LISTING, so a change of format shows up in the two
 * alike.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "experiment/report_text.hpp"
#include "model/experiment.hpp"
#include "support/failure_text.hpp"
#include "support/files.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using tolvane_test::expectedHeader;
using tolvane_test::failureText;
using tolvane_test::readFile;
using tolvane_test::SEPARATOR_LINE;
using tolvane_test::separatorText;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;

// The header of the fixed experiment, in Latin-1, whole and line by line.
const std::string HEADER = expectedHeader();
// Namespace-scope objects of one file are initialised from top to bottom, so this has to stay
// below HEADER, or it would split a string not yet built.
const std::vector<std::string> HEADER_LINES = splitLines(HEADER);
const std::string& SEPARATOR = separatorText();

// A listing as the program printer makes it; an entry copies it unchanged.
const char* const LISTING = "float fSerVivo(float X)\n{\nfloat W=0, Y=0, Z=0;\n\n1: Y = X+3;\n"
                            "2: if( Z ! (Y-1)/2 ) goto 1;\nreturn Y;\n}\n";

std::string header(const ExperimentSettings& settings) {
    char buffer[HEADER_TEXT_SIZE];
    // sizeof gives the capacity only because buffer is an array here; on a pointer it would give
    // the pointer's size. The string is built from the returned length, so a wrong length shows up
    // as missing or extra bytes.
    const std::size_t length = formatReportHeader(settings, buffer, sizeof buffer);
    return {buffer, length};
}

std::string entry(int stageSize, int attempt, float score, const char* listing) {
    char buffer[ENTRY_TEXT_SIZE];
    const std::size_t length =
        formatImprovementEntry(stageSize, attempt, score, listing, buffer, sizeof buffer);
    return {buffer, length};
}

// --- formatting -------------------------------------------------------------

TEST(ReportHeader, FourteenLinesExactlyAsBytes) {
    const std::string text = header(ExperimentSettings{});
    const std::vector<std::string> lines = splitLines(text);
    // Asserted rather than expected, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(lines.size(), HEADER_LINES.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], HEADER_LINES[i]) << "line " << i + 1;
    EXPECT_EQ(text, HEADER); // every line ends with one line feed, the last too
}

TEST(ReportHeader, AccentsAreSingleLatin1Bytes) {
    const std::string text = header(ExperimentSettings{});
    struct Mark {
        const char* before;
        unsigned char byte;
    };
    // Each mark holds the text just before an accent and the byte that must follow it: "n (n" is 4
    // characters long, so its accent is looked for at the match plus 4. The last mark contains the
    // 33 of the default settings and has to change with that default.
    const Mark marks[] = {
        {"Muta una instrucci", 0xF3}, {"Longitud de la expresi", 0xF3}, {"n (n", 0xFA},
        {"4. Construcci", 0xF3},      {"Parentesis:33, N", 0xFA},
    };
    for (const Mark& m : marks) {
        const std::size_t at = text.find(m.before);
        ASSERT_NE(at, std::string::npos) << m.before;
        // Where plain char is signed, 0xF3 reads as -13 and would never equal 243, hence the cast.
        EXPECT_EQ(static_cast<unsigned char>(text[at + std::strlen(m.before)]), m.byte) << m.before;
    }
    // Nothing else above 127: no UTF-8 sequences slipped in.
    int high = 0;
    // In UTF-8 each of these accents takes two bytes above 127 (0xF3 becomes C3 B3), so five
    // accents would count 10 instead of 5.
    for (char c : text)
        high += static_cast<unsigned char>(c) > 127 ? 1 : 0;
    EXPECT_EQ(high, 5);
}

// Distinct values in every field show that each number lands in its own place.
TEST(ReportHeader, EachSettingPrintsInItsPlace) {
    ExperimentSettings settings;
    settings.inputSeries = "3,1,";
    settings.outputSeries = "-2,";
    settings.attemptsPerStage = 250;
    settings.stepLimit = 77;
    // Filled by position, so the numbers follow the order of the fields, not that of the printed
    // lines: 3 to 6 come out last, as the weights of W, X, Y and Z, while 7 to 10 belong to the
    // comparison operators above them.
    settings.generation = GenerationSettings{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const std::vector<std::string> lines = splitLines(header(settings));
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[1], "Serie Entrada: 3,1,");
    EXPECT_EQ(lines[2], "Serie Salida: -2,");
    EXPECT_EQ(lines[3], "Intentos: 250");
    EXPECT_EQ(lines[4], "CPU: 77");
    EXPECT_EQ(lines[8], "1. Tipo de Instrucciones. If Condicional: 1, Asignacion: 2");
    EXPECT_EQ(lines[9], "2. En Instrucciones de If Condicional, el operador de comparacion es:  "
                        "'==':7, '>':8, '<':9, '!=':10");
    // A hex escape takes in every hex digit that follows it. Ending the literal right after the
    // escape keeps the next letter out of it, whatever that letter is.
    EXPECT_EQ(lines[10], "3. Longitud de la expresi"
                         "\xF3"
                         "n (n"
                         "\xFA"
                         "mero de operadores): 11");
    EXPECT_EQ(lines[12], "4. Construcci"
                         "\xF3"
                         "n de las expresiones, posiblidad de salir X=12, "
                         "Parentesis:13, N"
                         "\xFA"
                         "meros=14");
    EXPECT_EQ(lines[13], "5. Variables que se asignaran, compararan o estaran al interior de las "
                         "expresiones: W=3, X=4, Y=5, Z=6");
}

TEST(StageSeparator, TwoLineFeedsFiftyNineEqualsSignsTwoLineFeeds) {
    char buffer[128];
    const std::size_t length = formatStageSeparator(buffer, sizeof buffer);
    const std::string text(buffer, length);
    EXPECT_EQ(text, SEPARATOR);
    const std::vector<std::string> lines = splitLines(text);
    // The text holds four line feeds and ends with one, so it splits into four lines: no empty
    // fifth one is expected after the last feed.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], SEPARATOR_LINE);
    EXPECT_EQ(lines[3], "");
}

TEST(ImprovementEntry, AttemptAndScoreLines) {
    struct Case {
        int stageSize, attempt;
        float score;
        std::string attemptLine, scoreLine;
    };
    const std::string aprox = "Aproximaci"
                              "\xF3"
                              "n: ";
    // Scores print with six decimals, and attempts from 1 to 100000 without padding or cut. Near
    // 130 million neighbouring floats lie 8 apart, so 129999987 falls between 129999984 and
    // 129999992 and takes the nearer, lower one.
    const Case cases[] = {
        {5, 1, 91.0f, "======= 5 Instrucciones ======= [1]", aprox + "[91.000000]"},
        {5, 2, 0.0f, "======= 5 Instrucciones ======= [2]", aprox + "[0.000000]"},
        {60, 99999, 13.0f, "======= 60 Instrucciones ======= [99999]", aprox + "[13.000000]"},
        {10, 100000, 0.5f, "======= 10 Instrucciones ======= [100000]", aprox + "[0.500000]"},
        // The float widened to double: 1234.5678f is 1234.5677490234375.
        {35, 7, 1234.5678f, "======= 35 Instrucciones ======= [7]", aprox + "[1234.567749]"},
        // 13 penalties of 9999999 round to the float 129999984.
        {15, 3, 129999987.0f, "======= 15 Instrucciones ======= [3]", aprox + "[129999984.000000]"},
    };
    for (const Case& c : cases) {
        const std::string text = entry(c.stageSize, c.attempt, c.score, LISTING);
        // LISTING already ends its last line, so the two further line feeds leave two blank lines
        // after the closing brace.
        EXPECT_EQ(text, c.attemptLine + "\n" + c.scoreLine + "\n" + LISTING + "\n\n")
            << c.attemptLine;
    }
}

TEST(ImprovementEntry, ScoreLineHasLatin1ByteAfterAproximaci) {
    const std::string text = entry(5, 1, 91.0f, LISTING);
    const std::size_t at = text.find("Aproximaci");
    ASSERT_NE(at, std::string::npos);
    // "Aproximaci" has 10 characters, which puts the accent at offset 10 and the 14 characters of
    // "n: [91.000000]" from offset 11 on.
    EXPECT_EQ(static_cast<unsigned char>(text[at + 10]), 0xF3);
    EXPECT_EQ(text.substr(at + 11, 14), "n: [91.000000]");
}

// --- the report file ----------------------------------------------------------

class ReportFileTest : public ::testing::Test {
  protected:
    std::string contents() const { return readFile(path_); }

    // Has to be declared before path_, whose initialiser calls it: members are initialised in the
    // order of declaration.
    TempFolder dir_;
    std::string path_ = dir_.file("Simular.txt");
};

// Every write is in the file as soon as it returns: a run stopped in its
// first stage leaves the whole header and the first separator.
TEST_F(ReportFileTest, EachWriteIsCompleteInTheFileAtOnce) {
    // The writer stays alive through all the reads below, so nothing they find can be owed to its
    // destructor.
    ReportFile report(path_);
    ASSERT_EQ(failureText(report.writeReportHeader(ExperimentSettings{})), "");
    EXPECT_EQ(contents(), HEADER);
    ASSERT_EQ(failureText(report.writeStageSeparator()), "");
    EXPECT_EQ(contents(), HEADER + SEPARATOR);
    ASSERT_EQ(failureText(tolvane_test::appendEntry(report, 5, 1, 91.0f, LISTING)), "");
    // Spelled out instead of taken from entry(), so that the file is compared with fixed text and
    // not with the formatter's own output.
    const std::string entryText = std::string("======= 5 Instrucciones ======= [1]\nAproximaci") +
                                  "\xF3" + "n: [91.000000]\n" + LISTING + "\n\n";
    EXPECT_EQ(contents(), HEADER + SEPARATOR + entryText);

    // Lines 15 to 20 of a report with one entry, as numbered from its start.
    const std::vector<std::string> lines = splitLines(contents());
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(lines[15], "");
    EXPECT_EQ(lines[16], SEPARATOR_LINE);
    EXPECT_EQ(lines[17], "");
    EXPECT_EQ(lines[18], "======= 5 Instrucciones ======= [1]");
    EXPECT_EQ(lines[19], "Aproximaci"
                         "\xF3"
                         "n: [91.000000]");
    EXPECT_EQ(lines[20], "float fSerVivo(float X)");
}

TEST_F(ReportFileTest, AppendsAfterWhatTheFileHolds) {
    // With no line end in the old text, the separator must start directly behind its last
    // character: nothing is truncated and no line feed is slipped in between.
    tolvane_test::writeFile(path_, "earlier text without a line end");
    ReportFile report(path_);
    ASSERT_EQ(failureText(report.writeStageSeparator()), "");
    ASSERT_EQ(failureText(report.writeStageSeparator()), "");
    EXPECT_EQ(contents(), "earlier text without a line end" + SEPARATOR + SEPARATOR);
}

TEST_F(ReportFileTest, SecondRunFollowsTheClosingSeparatorOfTheFirst) {
    // Each call opens the file anew and lets go of it on return, as two separate runs would. A
    // failed ASSERT_EQ leaves only the lambda, not the test.
    const auto run = [&](int attempt) {
        ReportFile report(path_);
        ASSERT_EQ(failureText(report.writeReportHeader(ExperimentSettings{})), "");
        ASSERT_EQ(failureText(report.writeStageSeparator()), "");
        ASSERT_EQ(failureText(tolvane_test::appendEntry(report, 5, attempt, 3.0f, LISTING)), "");
        ASSERT_EQ(failureText(report.writeStageSeparator()), "");
    };
    run(1);
    const std::string first = contents();
    ASSERT_EQ(first.substr(first.size() - SEPARATOR.size()), SEPARATOR);
    run(2);
    const std::string both = contents();
    // Holds because attempts 1 and 2 both print as one digit; an attempt of 10 would make the
    // second run a byte longer.
    ASSERT_EQ(both.size(), 2 * first.size());
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(both.substr(first.size(), HEADER.size()), HEADER);
    // The search starts where the second run does, so a match in the first cannot satisfy it.
    EXPECT_NE(both.find("======= 5 Instrucciones ======= [2]", first.size()), std::string::npos);
}

TEST_F(ReportFileTest, UnwritablePathFailsWithAReason) {
    // The folder "missing" is never created, so the write must fail, give a reason that contains
    // the path's missing part, and not create the folder itself.
    ReportFile report((dir_ / "missing" / "Simular.txt").string());
    const std::string failure = failureText(report.writeStageSeparator());
    EXPECT_NE(failure.find("missing"), std::string::npos) << failure;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

} // namespace
} // namespace tolvane
