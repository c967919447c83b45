// Working with one found program: picking it, evaluate, simplify, and export
// as whole C and Python programs, as a user runs them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "found/program_run.hpp"
#include "found/simplify.hpp"
#include "program/program.hpp"
#include "results/report_reader.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/program_builder.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using testing::assign;
using testing::jumpIf;
using tolvane_test::CapturedChild;
using tolvane_test::Outcome;
using tolvane_test::readFile;
using tolvane_test::runTolvaneIn;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

// The instruction lines of a listing, "1: Y = X+1;" and so on.
std::vector<std::string> instructionLines(const std::vector<Instruction>& instructions) {
    // Keeps only the numbered lines by position: a listing opens with four lines (signature,
    // brace, declarations, blank) and closes with two ("return Y;" and the brace). The offsets
    // need a text of at least six lines; if the listing's frame changes, 4 and 2 must change with
    // it.
    std::vector<std::string> lines = splitLines(listingOf(instructions));
    return {lines.begin() + 4, lines.end() - 2};
}

// One program with the conditions it is simplified under. The step limit and the inputs are part
// of the case because a removal is judged by the results on them: the same dead division goes with
// the plain series and stays once 0 is among the inputs.
struct SimplifyCase {
    const char* name;
    std::vector<Instruction> program;
    int stepLimit;
    std::vector<float> inputs;
    std::vector<std::string> effective; // the listing's instruction lines
    // How many removals are expected to be given up because they would change a result. It is 1
    // where a store to an unread variable still matters, through a division by zero or through the
    // steps it uses up.
    int refused;
};

TEST(Simplify, RemovesWhatCannotChangeAResultAndKeepsWhatDoes) {
    const std::vector<float> series = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // The same inputs plus 0, so that 1/X divides by zero on exactly one of them. The two dead
    // division cases differ in nothing but this list.
    std::vector<float> withZero = series;
    withZero.push_back(0.0f);
    // The expected lines also pin down two side effects of removal. Jump targets are renumbered,
    // as in "goto 2" becoming "goto 1" when the line before the loop goes, and expressions are
    // rewritten, as in x*1 becoming W and x-x becoming 0. A store that a jump reads stays: with X
    // = 1, Z runs 2, 6, 18, 54, 162 before Z < 99 is false.
    const SimplifyCase cases[] = {
        // W is 0 on every run, so the jump is always taken and 2 is never
        // reached; the jump then goes to the next instruction and goes too.
        {"unreachable",
         {jumpIf('W', '=', 'X', "1-1", 3), assign('Y', 'X', "x*9"), assign('Y', 'X', "x+1")},
         130,
         series,
         {"1: Y = X+1;"},
         0},
        {"dead store",
         {assign('Z', 'X', "x*2"), assign('Z', 'X', "x*3"), assign('Y', 'Z', "x+1")},
         130,
         series,
         {"1: Z = X*3;", "2: Y = Z+1;"},
         0},
        {"jump to the next instruction",
         {assign('Y', 'X', "x+1"), jumpIf('Y', '>', 'X', "x", 3), assign('Y', 'Y', "x*2")},
         130,
         series,
         {"1: Y = X+1;", "2: Y = Y*2;"},
         0},
        // Never taken: W is 0 there and 0 > 5 is false.
        {"jump never taken",
         {jumpIf('W', '>', 'X', "5", 1), assign('Y', 'X', "x-1")},
         130,
         series,
         {"1: Y = X-1;"},
         0},
        // Stores of a value read on one path only stay.
        {"read on one path",
         {assign('Z', 'X', "x*2"), jumpIf('X', '>', 'X', "5", 4), assign('Y', 'Z', "x"),
          assign('Y', 'Y', "x+1")},
         130,
         series,
         {"1: Z = X*2;", "2: if( X > 5 ) goto 4;", "3: Y = Z;", "4: Y = Y+1;"},
         0},
        // The dead store divides by zero at 0: removed only when 0 is not checked.
        {"dead division, not checked at 0",
         {assign('W', 'X', "1/x"), assign('Y', 'X', "x+1")},
         130,
         series,
         {"1: Y = X+1;"},
         0},
        {"dead division, checked at 0",
         {assign('W', 'X', "1/x"), assign('Y', 'X', "x+1")},
         130,
         withZero,
         {"1: W = 1/X;", "2: Y = X+1;"},
         1},
        // The loop runs 1 + 3 * 9 + 1 = 29 steps, past the limit of 25; without the
        // dead store in the loop it would take 20 and end without a penalty, so that
        // one stays. The store before the loop goes: 28 steps still meet the limit.
        {"dead store counted against the step limit",
         {assign('Z', 'X', "x"), assign('W', 'W', "x+1"), assign('Z', 'W', "x*1"),
          jumpIf('W', '<', 'X', "9", 2), assign('Y', 'W', "x")},
         25,
         series,
         {"1: W = W+1;", "2: Z = W;", "3: if( W < 9 ) goto 1;", "4: Y = W;"},
         1},
        // Z feeds only itself: its stores are dead, though Z = Z*3 reads Z.
        {"a store that feeds only itself",
         {assign('Z', 'X', "x+1"), assign('Z', 'Z', "x*3"), jumpIf('Z', '<', 'X', "99", 2),
          assign('Y', 'X', "x*2")},
         130,
         series,
         {"1: Z = X+1;", "2: Z = Z*3;", "3: if( Z < 99 ) goto 2;", "4: Y = X*2;"},
         0},
        {"a loop's store that feeds only itself",
         {assign('W', 'W', "x+1"), assign('Z', 'Z', "x*3"), jumpIf('W', '<', 'X', "5", 1),
          assign('Y', 'W', "x-x")},
         130,
         series,
         {"1: W = W+1;", "2: if( W < 5 ) goto 1;", "3: Y = 0;"},
         0},
        {"nothing to remove",
         {assign('Y', 'X', "x*x"), jumpIf('Y', '<', 'X', "50", 0), assign('Y', 'Y', "x-50")},
         130,
         series,
         {"1: Y = X*X;", "2: if( Y < 50 ) goto 0;", "3: Y = Y-50;"},
         0},
        // Y is never assigned: nothing is effective, and Y stays 0.
        {"never assigns Y", {assign('Z', 'X', "x+1")}, 130, series, {"1: Y = 0;"}, 0},
    };
    for (const SimplifyCase& c : cases) {
        const Simplification s = simplifyProgram(c.program, c.stepLimit, c.inputs);
        EXPECT_EQ(instructionLines(s.instructions), c.effective) << c.name;
        EXPECT_EQ(s.refused, c.refused) << c.name;
        // The three removal counts must add up to the lines lost. In the first case 3 - 1 = 2: one
        // instruction never reached and one jump that had become idle. A program that loses
        // everything is listed as the single line "Y = 0", which was not in the original, so
        // emptied adds 1: for the lone store to Z, 1 - 1 + 1 = 1.
        EXPECT_EQ(s.original - static_cast<int>(c.effective.size()) + (s.emptied ? 1 : 0),
                  s.unreachable + s.idleJumps + s.deadAssignments)
            << c.name;
    }
}

// A report and a sweep's results, made once for the tests below.
class ProgramVerbs : public ::testing::Test {
  protected:
    // Runs once before the first test of the fixture, since making the report and the sweep is the
    // costly part. The order matters: the folder must exist before the commands write into it, and
    // the report must be written before it is read. A failed assertion returns from here at once,
    // leaving report_ null.
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        // The fixed seed keeps the report repeatable. Tests below rely on its shape: one run,
        // twelve stages of sizes 5 to 60, and a series of 13 values.
        ASSERT_EQ(runTolvaneIn(folder_->path(), {"--seed", "42", "--report", "r.txt"}).status, 0);
        // Three seeds with three stages each, so the stages are 5, 10 and 15. The messages about a
        // missing seed or stage expect exactly these.
        ASSERT_EQ(runTolvaneIn(folder_->path(), {"sweep", "--seeds", "0-2", "--attempts", "3000",
                                                 "--stages", "3", "--out", "s.jsonl"})
                      .status,
                  0);
        const Result<Report> reading = readReportFile(folder_->file("r.txt"));
        ASSERT_TRUE(reading);
        // Copied to the heap because the reading ends with this function, while the tests go on
        // comparing the commands' output with the parsed entries.
        report_ = new Report(*reading);
    }
    // Deleting a null pointer does nothing, so this also works when the setup stopped early.
    static void TearDownTestSuite() {
        delete report_;
        delete folder_;
    }
    // Runs the command inside the shared folder, which is why the tests can pass bare file names
    // and expect the same bare names in messages.
    static Outcome tolvane(const std::vector<std::string>& arguments) {
        return runTolvaneIn(folder_->path(), arguments);
    }
    // Static because googletest builds a new fixture object for each test, while these have to
    // outlive them all. The files in the folder are shared too, so a test that writes one should
    // use a name that no other test depends on.
    static TempFolder* folder_;
    static Report* report_;
};

TempFolder* ProgramVerbs::folder_ = nullptr;
Report* ProgramVerbs::report_ = nullptr;

TEST_F(ProgramVerbs, BadPicksGetOneLineNamingWhatExists) {
    writeFile(*folder_ / "junk.txt", "no report\n");
    // A bare listing holds one program and no runs, stages or seeds, so it serves for the case
    // where a pick has nothing to choose from.
    writeFile(*folder_ / "p.txt", report_->runs[0].stages[0].entries[0].listing);
    // Each message is matched as a part of the error line, so a case can stop before text that
    // depends on the report, such as the numbers of the nearest entry's lines. On the float limit:
    // the largest float is about 3.40282347e38, and 3.40282357e38 is just far enough above it to
    // round to infinity instead of back down.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"evaluate", "r.txt", "--line", "3"},
         "line 3 of r.txt is in no entry (the nearest entries: lines "},
        {{"evaluate", "r.txt", "--line", "999999"}, "line 999999 of r.txt is in no entry"},
        {{"evaluate", "r.txt", "--run", "2"}, "no run 2 in r.txt: it holds 1 run"},
        {{"evaluate", "r.txt", "--stage", "65"},
         "run 1 of r.txt has no stage 65: its stages are 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55 "
         "and 60"},
        {{"evaluate", "r.txt", "--seed", "1"},
         "--seed picks from a sweep's results; r.txt is a report"},
        {{"evaluate", "r.txt", "--line", "20", "--stage", "5"},
         "give either --line or --run/--stage"},
        {{"simplify", "s.jsonl", "--seed", "7"}, "no seed 7 in s.jsonl: it holds 3 seeds (0-2)"},
        {{"export", "s.jsonl", "--format", "c", "--seed", "1", "--stage", "20"},
         "seed 1 of s.jsonl has no stage 20: its stages are 5, 10 and 15"},
        {{"evaluate", "s.jsonl", "--line", "3"},
         "--line picks from a report; s.jsonl is a sweep's results"},
        {{"evaluate", "p.txt", "--run", "1"},
         "p.txt is a listing of one program; --run does not apply"},
        {{"evaluate", "junk.txt"}, "junk.txt is neither a report, a sweep's results nor a listing"},
        {{"export", "r.txt", "--line", "20"},
         "pick one program for --format c, python, formula, latex or sympy"},
        {{"evaluate", "r.txt", "--inputs", "5..1"}, "--inputs: the range '5..1' runs backwards"},
        {{"evaluate", "r.txt", "--inputs", "1,x"}, "--inputs: 'x' is no number"},
        // Beyond a float's range: 39 digits, and a value just past its largest.
        {{"evaluate", "r.txt", "--inputs", "1,999999999999999999999999999999999999999"},
         "--inputs: '999999999999999999999999999999999999999' is beyond the range of a float"},
        {{"evaluate", "r.txt", "--inputs", "-340282357000000000000000000000000000000"},
         "is beyond the range of a float"},
        {{"evaluate", "r.txt", "--inputs", "1", "--outputs",
          "400000000000000000000000000000000000000"},
         "--outputs: '400000000000000000000000000000000000000' is beyond the range of a float"},
        {{"simplify", "r.txt", "--inputs", "999999999999999999999999999999999999999.5"},
         "is beyond the range of a float"},
        {{"evaluate", "r.txt", "--inputs", "1..3", "--outputs", "1,2"},
         "--outputs: 2 values for 3 inputs"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = tolvane(c.arguments);
        const std::string verb = c.arguments[0];
        EXPECT_EQ(outcome.status, 2) << c.arguments[1] << " " << c.message;
        // A refused command leaves standard output empty, so a message can't end up in a file or
        // pipe meant for results.
        EXPECT_EQ(outcome.out, "");
        // Position 0 means that the line starts with the program and the verb. The next check
        // finds the case's own text anywhere after that.
        EXPECT_EQ(outcome.err.find("tolvane: " + verb + ": "), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // Exactly one newline: the message is a single finished line, with no usage text or second
        // error after it.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

// Each stage's best, evaluated on its run's series, scores what the report says.
TEST_F(ProgramVerbs, EvaluateScoresByTheSystemsOwnSum) {
    for (const ReportStage& stage : report_->runs[0].stages) {
        // Entries are kept with the best one last, which is why the other tests also take back()
        // for a stage's best.
        const ReportEntry& best = stage.entries.back();
        const Outcome outcome = tolvane(
            {"evaluate", "r.txt", "--stage", std::to_string(stage.size), "--format", "jsonl"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<std::string> lines = splitLines(outcome.out);
        // Without --inputs the run's own series is used, which gives one record for each of its 13
        // values and no header line.
        ASSERT_EQ(lines.size(), 13u);
        const auto last = nlohmann::json::parse(lines.back());
        char six[64];
        // The report holds its score as text with six decimals, so the number is brought to the
        // same form and compared as text. The score on the last record is the one that covers the
        // whole series. The buffer has room for the widest float: a sign, 39 digits, the point,
        // six decimals and the final zero make 48 characters.
        std::snprintf(six, sizeof six, "%f", last["score"].get<double>());
        EXPECT_EQ(six, best.scoreText) << "stage " << stage.size;
        EXPECT_EQ(last["record"], "evaluation");
        for (const char* field : {"input", "y", "steps", "penalty", "expected", "error"})
            EXPECT_TRUE(last.contains(field)) << field;
    }
    // Picked by any line of its entry, the same program.
    const ReportEntry& entry = report_->runs[0].stages[3].entries.back();
    // Index 3 is stage 20, as the stages go 5, 10, 15, 20, so both commands must reach the same
    // program. The added 4 picks a line further into the listing, which shows that a line other
    // than listingLine itself finds the entry.
    const Outcome byLine = tolvane({"evaluate", "r.txt", "--line",
                                    std::to_string(entry.listingLine + 4), "--format", "table"});
    const Outcome byStage = tolvane({"evaluate", "r.txt", "--stage", "20", "--format", "table"});
    EXPECT_EQ(byLine.out, byStage.out);
    EXPECT_NE(byLine.out.find("Score: " + entry.scoreText), std::string::npos) << byLine.out;
}

TEST_F(ProgramVerbs, EvaluateTakesRangesAndAnyNumberOfInputs) {
    const Outcome outcome =
        tolvane({"evaluate", "r.txt", "--inputs=-20..40,0.5", "--format", "csv"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = splitLines(outcome.out);
    // One header, 61 rows for -20 to 40 with both ends included, and one row for 0.5.
    ASSERT_EQ(lines.size(), 63u);
    // CSV rows end in a carriage return and a newline; splitting at the newline leaves the return
    // in place. No expected outputs were given, so the columns that depend on them are absent.
    EXPECT_EQ(lines[0], "input,y,steps,penalty\r");
    EXPECT_EQ(lines[1].substr(0, 4), "-20,");
    EXPECT_EQ(lines[62].substr(0, 4), "0.5,");
    const Outcome many = tolvane({"evaluate", "r.txt", "--inputs", "1..5000", "--format", "jsonl"});
    EXPECT_EQ(splitLines(many.out).size(), 5000u);
}

// The table's columns are as wide as their widest cell, wherever in a long
// list it is (the rows are written one at a time after a pass that measures
// them), also when the text outgrows memory's share of the spool.
TEST_F(ProgramVerbs, EvaluateAlignsATableOfManyInputs) {
    // Both lists hold 40001 values, 40000 + 1 inputs against 0 to 40000, because differing counts
    // are refused.
    const Outcome outcome = tolvane({"evaluate", "r.txt", "--inputs=1..40000,-0.125", "--outputs",
                                     "0..40000", "--format", "table"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = splitLines(outcome.out);
    // The program line, the column heads, 40001 rows and the score line.
    ASSERT_EQ(lines.size(), 40004u);
    // Makes sure that the output really passes 1 MiB (1048576 bytes); with a shorter table the
    // case for large outputs would go untested.
    ASSERT_GT(outcome.out.size(), std::size_t{1} << 20);
    EXPECT_EQ(lines[0].rfind("Program: ", 0), 0u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 5), "score");
    // Covers the heads and all rows but neither the first nor the last line, which are free text
    // with their own width. It asserts, so one wrong width stops the test instead of printing up
    // to 40000 failures.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), lines[1].size()) << "line " << i + 1 << ": " << lines[i];
    // The widest input is the last: "-0.125" ends its column's first cells too.
    EXPECT_EQ(lines[2].find("     1  "), 0u) << lines[2];
    // Rows start at index 2, so input number 40001 is at 40002. Its six characters set the
    // column's width, which is why the input 1 in the first row has five spaces before it.
    EXPECT_EQ(lines[40002].find("-0.125  "), 0u) << lines[40002];
    EXPECT_EQ(lines[40003].rfind("Score: ", 0), 0u);
    EXPECT_NE(lines[40003].find(" over 40001 inputs"), std::string::npos);
}

// evaluate's JSON Lines validate against the documented schema, and both its
// forms load with pandas as docs/data-format.md says, with exact floats.
TEST_F(ProgramVerbs, EvaluateRecordsFollowTheDataFormat) {
    // The two lists must be equally long: -5 to 5 is 11 values, and the extra one makes 12 on each
    // side.
    ASSERT_EQ(tolvane({"evaluate", "r.txt", "--inputs=-5..5,0.1", "--outputs=-5..5,1", "--format",
                       "jsonl", "-o", "e.jsonl"})
                  .status,
              0);
    ASSERT_EQ(tolvane({"evaluate", "r.txt", "--format", "csv", "-o", "e.csv"}).status, 0);
    // A failed assertion or validation ends the script with a nonzero status, which the test sees.
    // The input 0.1 is compared as a 32-bit float, since the value written stands for the float
    // nearest to 0.1 and not for the double. The script opens its data by bare name, so it has to
    // run in the shared folder.
    const std::string check = R"(import json, sys
import jsonschema, numpy, pandas
schema = json.load(open(sys.argv[1]))
lines = open("e.jsonl").read().splitlines()
for line in lines:
    jsonschema.validate(json.loads(line), schema)
frame = pandas.read_json("e.jsonl", lines=True, precise_float=True)
assert str(frame["steps"].dtype) == "int64", frame.dtypes
assert numpy.float32(frame["input"].iloc[-1]) == numpy.float32(0.1)
table = pandas.read_csv("e.csv")
assert list(table.columns) == ["input", "y", "steps", "penalty", "expected", "error", "score"]
print(len(lines), len(table))
)";
    writeFile(*folder_ / "check.py", check);
    tolvane_test::Launch launch;
    launch.workDir = folder_->path();
    const Outcome checked =
        CapturedChild({"/usr/bin/python3", "check.py",
                       std::string(TOLVANE_SOURCE_DIR) + "/docs/schema/evaluation.schema.json"},
                      launch)
            .wait();
    EXPECT_EQ(checked.status, 0) << checked.err;
    // 12 records from the inputs given above and 13 rows from the run's series, so neither file
    // was checked while empty or cut short.
    EXPECT_EQ(checked.out, "12 13\n");
}

// The whole programs that export writes print what evaluate --format csv does.
TEST_F(ProgramVerbs, ExportedMainsPrintEvaluatesTable) {
    // The exported programs are given each number as an argument of its own, so the range that
    // evaluate takes is spelled out here: 101 integers and then 0.1, in the same order as in
    // --inputs below.
    std::vector<std::string> arguments;
    for (int x = -50; x <= 50; ++x)
        arguments.push_back(std::to_string(x));
    arguments.push_back("0.1");
    for (const ReportStage& stage : report_->runs[0].stages) {
        const std::string size = std::to_string(stage.size);
        const Outcome expected = tolvane(
            {"evaluate", "r.txt", "--stage", size, "--inputs=-50..50,0.1", "--format", "csv"});
        ASSERT_EQ(expected.status, 0);
        ASSERT_EQ(
            tolvane({"export", "r.txt", "--stage", size, "--format", "c", "--main", "-o", "m.c"})
                .status,
            0);
        ASSERT_EQ(tolvane({"export", "r.txt", "--stage", size, "--format", "python", "--main", "-o",
                           "m.py"})
                      .status,
                  0);
        const std::string c = readFile(*folder_ / "m.c");
        EXPECT_NE(c.find("From report r.txt, run 1, stage " + size), std::string::npos);
        EXPECT_NE(c.find("Step limit 130"), std::string::npos);

        tolvane_test::Launch launch;
        launch.workDir = folder_->path();
        // With -ffp-contract=off gcc does not fuse a multiplication and an addition into one
        // operation. A fused one rounds once instead of twice, so its last digits could differ
        // from evaluate's. The optimizer is on to show that the results hold with it.
        const Outcome compiled =
            CapturedChild({"/usr/bin/gcc", "-std=c99", "-Wall", "-Wextra", "-Werror",
                           "-ffp-contract=off", "-O2", "-o", "m", "m.c"},
                          launch)
                .wait();
        ASSERT_EQ(compiled.status, 0) << compiled.err;
        EXPECT_EQ(compiled.err, "");
        std::vector<std::string> command = {folder_->file("m")};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // The whole output is compared as text, heads and line ends included, so the number
        // formatting has to agree as well as the values.
        EXPECT_EQ(CapturedChild(command, launch).wait().out, expected.out) << "C, stage " << size;
        command = {"/usr/bin/python3", "m.py"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(CapturedChild(command, launch).wait().out, expected.out)
            << "Python, stage " << size;
    }
}

// An expression that the evaluator would not read as written is refused with
// one line naming its line; the forms it reads (a leading minus in a group,
// numbers of up to 9 digits, groups of one operand, parentheses that do not
// pair, which the audit names) are taken.
TEST_F(ProgramVerbs, MalformedExpressionsInAListingAreRefused) {
    const std::string head = "float fSerVivo(float X)\n{\nfloat W=0, Y=0, Z=0;\n\n";
    const std::string tail = "return Y;\n}\n";
    struct Case {
        std::string line;
        std::string said; // empty: read
    };
    // A minus may open an expression or a group but not follow another operator: "(-5)*X" is read
    // and "X*-3" is refused. Likewise an unclosed group is accepted once it holds an operand, as
    // "((X;" does, while "((;" has none.
    const Case cases[] = {
        {"1: Y = )X(;", "')' without an operand before it"},
        {"2: Z = ((;", "expression ends without an operand"},
        {"3: W = +;", "operator '+' without an operand before it"},
        {"1: Y = X++;", "operator '+' without an operand before it"},
        {"1: Y = X*-3;", "operator '-' without an operand before it"},
        {"1: Y = ();", "')' without an operand before it"},
        {"1: Y = X(1);", "'(' right after an operand"},
        {"1: Y = (1)X;", "operand 'X' without an operator before it"},
        {"1: Y = 99999999999;", "a number of more than 9 digits"},
        {"1: if( X > 1+ ) goto 0;", "expression ends without an operand"},
        {"1: Y = -X;", ""},
        {"1: Y = (-5)*X;", ""},
        {"1: Y = 123456789-X;", ""},
        {"1: Y = ((X));", ""},
        {"1: Y = ((X;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Earlier lines keep the numbering: line k is instruction k.
        std::string body;
        const int number = c.line[0] - '0';
        for (int k = 1; k < number; ++k)
            body += std::to_string(k) + ": Y = X;\n";
        writeFile(*folder_ / "malformed.txt", head + body + c.line + "\n" + tail);
        const Outcome outcome = tolvane({"evaluate", "malformed.txt", "--format", "csv"});
        // An accepted form needs only to run; the checks further down are about the error text.
        if (c.said.empty()) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            continue;
        }
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(
            outcome.err.find("line " + std::to_string(4 + number) + " of the listing: " + c.said),
            std::string::npos)
            << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
}

// Listings at the edges of what the exported code has to handle: every
// instruction always failing, jumps past the end and below 1, an expression
// beyond the compiled record's capacity, groups of one operand, X never read.
TEST_F(ProgramVerbs, EdgeListingsExportAsEvaluateRunsThem) {
    const std::string head = "float fSerVivo(float X)\n{\nfloat W=0, Y=0, Z=0;\n\n";
    const std::string tail = "return Y;\n}\n";
    // Makes X followed by 70 additions, 141 characters in one expression.
    std::string longSum = "X";
    for (int i = 0; i < 70; ++i)
        longSum += "+1";
    // Several bodies end differently depending on the input. In the last one 2 grows as 4, 16,
    // 256, 65536 and then passes 99999, while -1, 0 and 1 stay at 0 or 1 and loop until the step
    // limit. In the fourth, Z is 7 times a Y that does not change, so 3 gives 21 and loops, and
    // 1000 leaves at once.
    const std::vector<std::string> bodies = {
        "1: Y = 1/(2-2);\n",
        "1: W = 5/(3-3);\n2: if( W = 1 ) goto 1;\n",
        "1: Y = X*2;\n2: if( Y > 10 ) goto 9;\n3: Y = Y-1;\n",
        "1: Y = ((((X))));\n2: Z = (((7)))*Y;\n3: if( Z < 50 ) goto 2;\n",
        "1: Y = " + longSum + ";\n",
        "1: Y = 0;\n",
        "1: Z = 9*9*9;\n2: Y = Z/(Z-729);\n",
        "1: X = X*X;\n2: if( X < 99999 ) goto 1;\n3: Y = X/3;\n",
    };
    tolvane_test::Launch launch;
    launch.workDir = folder_->path();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        writeFile(*folder_ / "edge.txt", head + bodies[i] + tail);
        const Outcome expected =
            tolvane({"evaluate", "edge.txt", "--inputs=-3..3,1000", "--format", "csv"});
        // A division by zero inside the program is part of its result and not a failure of the
        // command, so the status is 0 for these bodies too.
        ASSERT_EQ(expected.status, 0) << bodies[i] << expected.err;
        ASSERT_EQ(tolvane({"export", "edge.txt", "--format", "c", "--main", "-o", "edge.c"}).status,
                  0);
        ASSERT_EQ(
            tolvane({"export", "edge.txt", "--format", "python", "--main", "-o", "edge.py"}).status,
            0);
        const Outcome compiled =
            CapturedChild({"/usr/bin/gcc", "-std=c99", "-Wall", "-Wextra", "-Werror",
                           "-ffp-contract=off", "-o", "edge", "edge.c"},
                          launch)
                .wait();
        ASSERT_EQ(compiled.status, 0) << bodies[i] << compiled.err;
        // The same eight values that -3..3,1000 stands for, in the same order; the outputs are
        // compared row for row.
        const std::vector<std::string> inputs = {"-3", "-2", "-1", "0", "1", "2", "3", "1000"};
        std::vector<std::string> command = {folder_->file("edge")};
        command.insert(command.end(), inputs.begin(), inputs.end());
        EXPECT_EQ(CapturedChild(command, launch).wait().out, expected.out) << bodies[i];
        command = {"/usr/bin/python3", "edge.py"};
        command.insert(command.end(), inputs.begin(), inputs.end());
        EXPECT_EQ(CapturedChild(command, launch).wait().out, expected.out) << bodies[i];
    }
}

// With --name, programs of several stages link into one C program, and load
// side by side in Python.
// --name takes only names whose export builds and runs: each accepted kind
// of name is compiled (C99 and gcc's default, -Werror) and run, C and Python,
// giving what the default name gives; names the exported code, its headers or
// Python's builtins already hold are refused.
// What a report's name and header put into the exported C's comments passes
// -Werror: marks that reorder a line (-Wbidi-chars), a series ending in a
// trigraph or a backslash (-Wtrigraphs, -Wcomment).
TEST_F(ProgramVerbs, ExportedCommentsPassWerrorWhateverTheReportHolds) {
    const std::string report = readFile(*folder_ / "r.txt");
    const std::size_t outputs = report.find("Serie Salida: ");
    ASSERT_NE(outputs, std::string::npos);
    // The position is found once in the unchanged report. Each case inserts into a fresh copy, so
    // it stays valid for all of them.
    const std::size_t end = report.find('\n', outputs);
    struct Case {
        std::string name;
        std::string seriesEnd;
    };
    const Case cases[] = {
        {"bidi\xE2\x80\xAE.txt", ""}, {"isolate\xE2\x81\xA6.txt", ""}, {"trigraph.txt", "?\?/"},
        {"trigraphs.txt", "?\?\?/"},  {"backslash.txt", "\\"},
    };
    tolvane_test::Launch launch;
    launch.workDir = folder_->path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = report;
        changed.insert(end, c.seriesEnd);
        writeFile(*folder_ / c.name, changed);
        const Outcome exported = tolvane(
            {"export", c.name, "--stage", "5", "--format", "c", "--main", "-o", "comments.c"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        // The value "any" makes gcc warn about each such mark, also where the marks are properly
        // closed. Building is the whole test here, so the program is not run.
        const Outcome built =
            CapturedChild({"/usr/bin/gcc", "-std=c99", "-Wall", "-Wextra", "-Werror",
                           "-Wbidi-chars=any", "-ffp-contract=off", "-o", "comments", "comments.c"},
                          launch)
                .wait();
        EXPECT_EQ(built.status, 0) << built.err;
    }
}

TEST_F(ProgramVerbs, EveryAcceptedFunctionNameBuildsAndRuns) {
    tolvane_test::Launch launch;
    launch.workDir = folder_->path();
    // An empty name leaves --name out altogether, which gives the export under its default name.
    const auto exported = [&](const std::string& name, const std::string& language,
                              const std::string& file) {
        std::vector<std::string> arguments{"export", "r.txt",  "--stage", "10", "--format",
                                           language, "--main", "-o",      file};
        if (!name.empty()) arguments.insert(arguments.end(), {"--name", name});
        return tolvane(arguments);
    };
    // Joins the outputs of the C99 build, the gnu17 build and the Python program into one string,
    // so a single comparison covers all three. The checks inside are EXPECT because the ASSERT
    // forms return without a value, which a function returning a string can't do.
    const auto runs = [&](const std::string& name) {
        std::string outputs;
        for (const char* standard : {"-std=c99", "-std=gnu17"}) {
            EXPECT_EQ(exported(name, "c", "named.c").status, 0);
            const Outcome built =
                CapturedChild({"/usr/bin/gcc", standard, "-Wall", "-Wextra", "-Werror",
                               "-ffp-contract=off", "-o", "named", "named.c"},
                              launch)
                    .wait();
            EXPECT_EQ(built.status, 0) << name << " " << standard << ": " << built.err;
            outputs += CapturedChild({folder_->file("named"), "-2", "3", "0.5"}, launch).wait().out;
        }
        EXPECT_EQ(exported(name, "python", "named.py").status, 0);
        const Outcome python =
            CapturedChild({"/usr/bin/python3", "named.py", "-2", "3", "0.5"}, launch).wait();
        EXPECT_EQ(python.status, 0) << name << ": " << python.err;
        return outputs + python.out;
    };
    const std::string expected = runs("");
    // Makes sure the reference holds real rows: if nothing had been printed, empty outputs would
    // compare equal for every name.
    ASSERT_NE(expected.find("0.5"), std::string::npos) << expected;
    // Some of these sit right beside refused names: gx next to g0 and g12, printf2 next to printf.
    // The refusal must match whole names and patterns, not beginnings.
    for (const char* name : {"f", "Fit", "a1", "run_program", "stage5", "X1", "gx", "printf2"})
        EXPECT_EQ(runs(name), expected) << name;

    // All are tried with --format c, even those that matter to Python alone, such as len or range:
    // a name has to be free in both languages whichever is exported.
    for (const char* taken :
         {"x",      "y",     "i",      "argc",       "argv",          "printf",
          "exit",   "FILE",  "size_t", "offsetof",   "EOF",           "malloc",
          "stdout", "names", "range",  "ValueError", "len",           "print",
          "array",  "match", "g0",     "g12",        "FSERVIVO_NONE", "fSerVivo_print",
          "bool",   "true"}) {
        const Outcome refused = tolvane({"export", "r.txt", "--format", "c", "--name", taken});
        EXPECT_EQ(refused.status, 2) << taken;
        EXPECT_NE(refused.err.find("a keyword or a name the exported code uses"), std::string::npos)
            << refused.err;
    }
}

TEST_F(ProgramVerbs, NamedExportsLiveSideBySide) {
    // Exported without --main, so that neither C file defines main and both can be linked with the
    // one written below.
    for (const char* stage : {"5", "10"}) {
        const std::string name = std::string("stage") + stage;
        ASSERT_EQ(tolvane({"export", "r.txt", "--stage", stage, "--format", "c", "--name", name,
                           "-o", name + ".c"})
                      .status,
                  0);
        ASSERT_EQ(tolvane({"export", "r.txt", "--stage", stage, "--format", "python", "--name",
                           name, "-o", name + ".py"})
                      .status,
                  0);
    }
    // The prototypes are written by hand, so the test fixes the exported signature as callers use
    // it. Passing NULL for both pointers requires that penalty and steps can be left out.
    writeFile(*folder_ / "both.c", R"(#include <stdio.h>
float stage5(float X, int *penalty, int *steps);
float stage10(float X, int *penalty, int *steps);
int main(void)
{
    printf("%g %g\n", (double)stage5(3.0f, NULL, NULL), (double)stage10(3.0f, NULL, NULL));
    return 0;
}
)");
    tolvane_test::Launch launch;
    launch.workDir = folder_->path();
    // Linking the two exports together fails if they define the same external symbol, so anything
    // they share in name must be local to its file or carry the function's name.
    const Outcome built =
        CapturedChild({"/usr/bin/gcc", "-std=c99", "-Wall", "-Wextra", "-Werror",
                       "-ffp-contract=off", "-o", "both", "both.c", "stage5.c", "stage10.c"},
                      launch)
            .wait();
    ASSERT_EQ(built.status, 0) << built.err;
    const Outcome c = CapturedChild({folder_->file("both")}, launch).wait();
    // With -c Python looks for modules in the working folder, which is where both exports are. The
    // function returns several values, and the first is Y.
    const Outcome python = CapturedChild({"/usr/bin/python3", "-c",
                                          "import stage5, stage10\n"
                                          "print('%g %g' % (stage5.stage5(3)[0], "
                                          "stage10.stage10(3)[0]))"},
                                         launch)
                               .wait();
    EXPECT_EQ(python.status, 0) << python.err;
    EXPECT_EQ(c.out, python.out);
    // One space means that two values were printed; equal but empty outputs would not pass.
    EXPECT_EQ(std::count(c.out.begin(), c.out.end(), ' '), 1) << c.out;
    // A leading digit, a C keyword, a Python keyword, a leading underscore, a character no
    // identifier has, and an empty name. The empty one is passed to --name here, and is refused
    // rather than replaced by the default.
    for (const char* bad : {"9lives", "int", "with", "_f32", "a-b", ""}) {
        const Outcome refused = tolvane({"export", "r.txt", "--format", "c", "--name", bad});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_EQ(refused.err.find("tolvane: export: --name: "), 0u) << refused.err;
    }
}

TEST_F(ProgramVerbs, SimplifyPrintsAListingThatTheVerbsReadBack) {
    for (const char* pick : {"5", "10", "15"}) {
        // The listing goes to standard output and the account of the changes to standard error, so
        // the output can be saved and used as a listing without editing.
        const Outcome simplified =
            tolvane({"simplify", "s.jsonl", "--seed", "1", "--stage", pick, "--inputs=-10..10"});
        ASSERT_EQ(simplified.status, 0) << simplified.err;
        const std::vector<std::string> account = splitLines(simplified.err);
        // What was removed, a line per expression rewritten, where it was checked.
        ASSERT_GE(account.size(), 2u) << simplified.err;
        EXPECT_NE(account[0].find(" effective"), std::string::npos);
        // Skips the first line, which counts what was removed, and the last, which names the
        // inputs. With just those two lines no expression was rewritten and the loop does nothing.
        for (std::size_t i = 1; i + 1 < account.size(); ++i)
            EXPECT_TRUE(account[i].find(" is ") != std::string::npos && account[i].back() == ')')
                << account[i];
        // 34 is the 13 inputs of the run's series plus the 21 from -10 to 10.
        EXPECT_NE(account.back().find("checked equal on 34 inputs: the run's series"),
                  std::string::npos)
            << account.back();
        EXPECT_NE(account.back().find("--inputs -10..10 (21)"), std::string::npos)
            << account.back();
        writeFile(*folder_ / "e.txt", simplified.out);
        const Outcome a = tolvane({"evaluate", "s.jsonl", "--seed", "1", "--stage", pick,
                                   "--inputs=-10..10,1..13", "--format", "csv"});
        const Outcome b =
            tolvane({"evaluate", "e.txt", "--inputs=-10..10,1..13", "--format", "csv"});
        ASSERT_EQ(b.status, 0) << b.err;
        // Y and penalty the same; the steps may differ.
        const auto ya = splitLines(a.out);
        const auto yb = splitLines(b.out);
        ASSERT_EQ(ya.size(), yb.size());
        for (std::size_t i = 0; i < ya.size(); ++i) {
            // Cuts out the third field, so "input,y,steps,penalty" becomes "input,y,penalty". It
            // needs three commas in the line, which the four columns printed without --outputs
            // provide.
            auto fields = [](const std::string& line) {
                const auto first = line.find(',');
                const auto second = line.find(',', first + 1);
                const auto third = line.find(',', second + 1);
                return line.substr(0, second) + line.substr(third);
            };
            EXPECT_EQ(fields(ya[i]), fields(yb[i]));
        }
    }
}

// The summaries give the effective size of each stage's best, as simplify finds it.
TEST_F(ProgramVerbs, SummariesShowTheEffectiveSize) {
    const Outcome summary = tolvane({"summary", "r.txt", "--format", "table"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const std::vector<std::string> lines = splitLines(summary.out);
    std::size_t head = 0;
    // Finds the row of column heads by its start, so the number of lines printed above the table
    // does not matter. The check after it makes sure that twelve stage rows follow.
    while (head < lines.size() && lines[head].rfind("stage ", 0) != 0)
        ++head;
    ASSERT_LT(head + 12, lines.size()) << summary.out;
    EXPECT_NE(lines[head].find("instructions  effective"), std::string::npos) << lines[head];
    const ReportRun& run = report_->runs[0];
    int smaller = 0;
    for (std::size_t i = 0; i < run.stages.size(); ++i) {
        const ReportEntry& best = run.stages[i].entries.back();
        // Worked out here with the run's own step limit and series, since the effective size
        // depends on them; the command has to arrive at the same number.
        const int effective = effectiveSize(best.instructions, run.settings.stepLimit,
                                            run.settings.inputSeries, run.settings.outputSeries);
        const std::string& row = lines[head + 1 + i];
        // The effective size is the last column, so it is whatever follows the row's last space.
        EXPECT_EQ(row.substr(row.find_last_of(' ') + 1), std::to_string(effective)) << row;
        smaller += effective < static_cast<int>(best.instructions.size()) ? 1 : 0;
    }
    // At least one best program has to shrink. Otherwise a column that merely repeated the
    // instruction count would pass.
    EXPECT_GT(smaller, 0);
    const Outcome records = tolvane({"summary", "r.txt", "--format", "jsonl"});
    ASSERT_EQ(records.status, 0) << records.err;
    const std::vector<std::string> stages = splitLines(records.out);
    ASSERT_EQ(stages.size(), run.stages.size());
    for (std::size_t i = 0; i < stages.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(stages[i])["effective_instruction_count"],
                  effectiveSize(run.stages[i].entries.back().instructions, run.settings.stepLimit,
                                run.settings.inputSeries, run.settings.outputSeries));
    const Outcome csv = tolvane({"sweep-summary", "s.jsonl", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The comma before and the carriage return after the name show that it is a whole column and
    // the last one.
    EXPECT_NE(splitLines(csv.out)[0].find(",best_effective_instruction_count\r"),
              std::string::npos);
}

} // namespace
} // namespace tolvane
