// The experiment's own options as the command line reads them: --generation
// sets the fields it names and keeps the others, --series reads a file of two
// columns into the two series texts; bad files are named with their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/experiment_values.hpp"
#include "model/experiment.hpp"
#include "records/reproduce.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

// The readers tested here return a problem only on failure, so ASSERT_FALSE on the result means
// that the text was accepted.
TEST(GenerationOption, SetsTheKeysGivenAndKeepsTheOthers) {
    GenerationSettings g = GENERATION_SETTINGS;
    ASSERT_FALSE(readGenerationText("if=0,ne=70,expression_length=7,x_symbols=50,digits=17", g));
    EXPECT_EQ(g.ifShare, 0);
    EXPECT_EQ(g.assignShare, 50); // not given: shares need not add up to 100
    EXPECT_EQ(g.neShare, 70);
    EXPECT_EQ(g.expressionLength, 7);
    EXPECT_EQ(g.xSymbolShare, 50);
    EXPECT_EQ(g.parenShare, 33);
    EXPECT_EQ(g.digitShare, 17);
    // The text lists the fields in one fixed order, whatever order the option named them in: ne
    // was given second and is printed tenth.
    EXPECT_EQ(generationText(g), "if=0,assign=50,w=25,x=25,y=25,z=25,eq=25,gt=25,lt=25,ne=70,"
                                 "expression_length=7,x_symbols=50,parentheses=33,digits=17");

    // Every key, read back from its text; a refused text changes nothing.
    GenerationSettings all{};
    // Reading the full text into settings that did not start from the defaults shows that each
    // printed key is also a readable one.
    ASSERT_FALSE(readGenerationText(generationText(g), all));
    EXPECT_EQ(generationText(all), generationText(g));
    // if=10 would be fine alone, but digits=1 beside x_symbols=50 and parentheses=33 adds up to
    // 84, not 100. The comparison after it shows that the good key was not applied before the bad
    // one was refused.
    EXPECT_TRUE(readGenerationText("if=10,digits=1", all));
    EXPECT_EQ(generationText(all), generationText(g));
}

// The texts that set x_symbols, parentheses or digits keep the sum of the three at 100, counting
// the default 33 for parentheses where it is not named: 0+33+67, for example. The last text has
// two shares whose sum, 4294967294, does not fit a 32-bit int.
TEST(GenerationOption, TakesTheExtremesThatTheGeneratorCanWorkWith) {
    for (const char* text :
         {"if=0", "if=100,assign=0", "expression_length=0", "expression_length=200",
          "x_symbols=0,digits=67", "digits=0,x_symbols=67", "parentheses=0,x_symbols=1,digits=99",
          "x_symbols=1,digits=0,parentheses=99", "w=2147483647,x=2147483647"}) {
        // A fresh copy for each text, so that keys it leaves out hold the defaults and not the
        // values of the text before.
        GenerationSettings g = GENERATION_SETTINGS;
        EXPECT_FALSE(readGenerationText(text, g)) << text;
    }
}

struct SeriesCase {
    // The content written to the file, not its path.
    const char* file;
    const char* inputs;  // expected; nullptr when the file is refused
    const char* outputs; // or, for a refused file, what the message names
};

TEST(SeriesFile, ReadsCsvWithAHeaderOrBlankSeparatedColumns) {
    const SeriesCase cases[] = {
        {"x,y\n1,-1\n2,4\n3,-9\n", "1,2,3,", "-1,4,-9,"},
        {"x,y\r\n0,0\r\n\r\n10,100\r\n", "0,10,", "0,100,"},
        {" X , Y \n 5 , 6 \n-7,8", "5,-7,", "6,8,"},
        {"1 2\n3\t\t4\n\n  -5   -6  \n", "1,3,-5,", "2,4,-6,"},
        {"2147483647 -2147483648\n", "2147483647,", "-2147483648,"},
        // The byte-order mark a spreadsheet writes before the header.
        {"\xEF\xBB\xBFx,y\r\n1,2\r\n", "1,", "2,"},
        {"\xEF\xBB\xBF"
         "3 4\n",
         "3,", "4,"},
        // Refused, with the line that is wrong.
        {"x,y\n1,2\n3;4\n", nullptr, "line 3: expected two values 'x,y'"},
        {"x,y\n1,2,3\n", nullptr, "line 2: expected two values"},
        {"1,2\n", nullptr, "line 1: expected two numbers"},
        {"1 2 3\n", nullptr, "line 1: expected two numbers"},
        {"x,y\n1,two\n", nullptr, "line 2: 'two' is not a 32-bit integer"},
        {"1 2\n\n3 4.5\n", nullptr, "line 3: '4.5' is not a 32-bit integer"},
        {"1 2147483648\n", nullptr, "line 1: '2147483648'"},
        {"x,y\n+1,2\n", nullptr, "line 2: '+1'"},
        {"x,y\n", nullptr, "holds no rows"},
        {"\n \n", nullptr, "holds no rows"},
    };
    tolvane_test::TempFolder dir;
    for (const SeriesCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file("series.txt");
        tolvane_test::writeFile(path, c.file);
        // Marker values: an accepted file must replace them, not append to them, and a refused
        // file must leave both as they are.
        std::string inputs = "kept,";
        std::string outputs = "kept,";
        const auto problem = readSeriesFile(path, inputs, outputs);
        if (c.inputs != nullptr) {
            ASSERT_FALSE(problem) << problem->message;
            EXPECT_EQ(inputs, c.inputs);
            EXPECT_EQ(outputs, c.outputs);
            continue;
        }
        ASSERT_TRUE(problem);
        // Position 0 means that the message begins with the option and the path.
        EXPECT_EQ(problem->message.find("--series: '" + path + "'"), 0u) << problem->message;
        EXPECT_NE(problem->message.find(c.outputs), std::string::npos) << problem->message;
        EXPECT_EQ(problem->status, USAGE_FAILURE);
        EXPECT_EQ(inputs, "kept,");
        EXPECT_EQ(outputs, "kept,");
    }
}

TEST(SeriesFile, HoldsTheLimitsOfTheSeriesOptions) {
    tolvane_test::TempFolder dir;
    const std::string path = dir.file("series.csv");
    std::string rows = "x,y\n";
    for (int i = 1; i <= 50; ++i)
        rows += std::to_string(i) + "," + std::to_string(-i) + "\n";
    tolvane_test::writeFile(path, rows);
    std::string inputs;
    std::string outputs;
    ASSERT_FALSE(readSeriesFile(path, inputs, outputs)); // 50 values in 141 characters
    tolvane_test::writeFile(path, rows + "51,-51\n");
    const auto tooMany = readSeriesFile(path, inputs, outputs);
    ASSERT_TRUE(tooMany);
    EXPECT_NE(tooMany->message.find("line 52: more than 50 rows"), std::string::npos)
        << tooMany->message;

    // Values that the header's 199 characters cannot hold.
    std::string wide = "x,y\n";
    // Each input takes 12 characters with its comma, so 20 rows need 240, while the row count
    // stays well below 50 and the outputs need only 40.
    for (int i = 0; i < 20; ++i)
        wide += "-1000000000,1\n";
    tolvane_test::writeFile(path, wide);
    const auto tooLong = readSeriesFile(path, inputs, outputs);
    ASSERT_TRUE(tooLong);
    EXPECT_NE(tooLong->message.find("the inputs"), std::string::npos) << tooLong->message;
    EXPECT_NE(tooLong->message.find("199"), std::string::npos) << tooLong->message;

    // This device never reaches an end of file, so the reader has to stop at a size bound of its
    // own.
    const auto endless = readSeriesFile("/dev/zero", inputs, outputs);
    ASSERT_TRUE(endless);
    EXPECT_NE(endless->message.find("longer than"), std::string::npos) << endless->message;
    const auto missing = readSeriesFile(dir.file("none.csv"), inputs, outputs);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->message.find("No such file"), std::string::npos) << missing->message;
    const auto folder = readSeriesFile(dir.path().string(), inputs, outputs);
    ASSERT_TRUE(folder);
    EXPECT_NE(folder->message.find("is a directory"), std::string::npos) << folder->message;
}

} // namespace
} // namespace tolvane
