// Every JSON line the tool writes validates against its schema in
// docs/schema/ (Python's jsonschema), and the pandas calls of
// docs/data-format.md load the data with integer seeds, stages and attempts
// and exact scores. Python and its modules are required, not optional.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace {

using tolvane_test::Outcome;
using tolvane_test::readFile;
using tolvane_test::runTolvaneIn;
using tolvane_test::TempFolder;

// An absolute path, so the interpreter does not depend on the PATH of whoever starts the tests.
const std::string PYTHON = "/usr/bin/python3";
// The source folder is a string literal set by the build and joined to the rest at compile time.
// The checker runs with a temporary folder as its working directory, so it could not be found by a
// path relative to the sources.
const std::string CHECK = TOLVANE_SOURCE_DIR "/tests/tools/check_data.py";

// Runs the checker; its one line explains a failure.
Outcome check(const TempFolder& folder, std::vector<std::string> arguments) {
    // The checker starts inside the test's folder, so callers pass bare file names such as
    // "l.jsonl".
    tolvane_test::Launch launch;
    launch.workDir = folder.path();
    // The interpreter and script go in front of the caller's words: {"pandas-log", "l.jsonl"}
    // becomes python3, check_data.py, pandas-log, l.jsonl.
    arguments.insert(arguments.begin(), {PYTHON, CHECK});
    return tolvane_test::CapturedChild(arguments, launch).wait();
}

// SetUp runs before each test on a new fixture object, so every test makes all its files again in
// a folder of its own.
class DataModel : public testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion returns from this lambda only, so the commands after it still run.
        // The fatal failure is recorded all the same, and gtest then skips the test body.
        const auto run = [&](const std::vector<std::string>& arguments) {
            const Outcome outcome = runTolvaneIn(folder.path(), arguments);
            ASSERT_TRUE(outcome.status == 0) << outcome.err;
        };
        // This run has to come first: the exports, the summary and the changed report below all
        // read r.txt or l.jsonl.
        run({"--seed", "7", "--attempts", "4000", "--jobs", "4", "-o", "r.txt", "--log",
             "l.jsonl"});
        // Seeds 0 to 5 make six runs. The later steps read the reports of seeds 4 and 5, the log
        // sl.jsonl and the results s.jsonl.
        run({"sweep", "--seed", "0-5", "--attempts", "1500", "--stages", "4", "--jobs", "3", "-o",
             "s.jsonl", "--log", "sl.jsonl", "--reports", "rep", "--quiet"});
        run({"export", "r.txt", "--log", "l.jsonl", "--format", "jsonl", "-o", "e.jsonl"});
        run({"export", "r.txt", "--log", "l.jsonl", "--format", "csv", "-o", "e.csv"});
        // Two reports share one log here, so each report has to be matched to its own run in it.
        run({"export", "rep/seed-4.txt", "rep/seed-5.txt", "--log", "sl.jsonl", "--format", "jsonl",
             "-o", "es.jsonl"});
        run({"summary", "r.txt", "--log", "l.jsonl", "--format", "jsonl", "-o", "su.jsonl"});
        run({"sweep-summary", "s.jsonl", "--below", "1,50", "--format", "jsonl", "-o", "ss.jsonl"});
        run({"sweep-summary", "s.jsonl", "--target", "0,60", "--compare-sizes", "5-20", "--format",
             "jsonl", "-o", "sc.jsonl"});
        // A changed score gives the audit a finding.
        std::string report = readFile(folder.file("r.txt"));
        const std::size_t score = report.find("Aproximaci");
        // The character just before the first decimal point after the label is the last whole
        // digit of that score.
        const std::size_t digit = report.find('.', score) - 1;
        // The new digit differs from the old one whatever it was, and the length stays the same:
        // 12.5 becomes 11.5, and 31.0 becomes 32.0.
        report[digit] = report[digit] == '1' ? '2' : '1';
        tolvane_test::writeFile(folder.file("changed.txt"), report);
        const Outcome audit = runTolvaneIn(
            folder.path(), {"audit", "changed.txt", "--format", "jsonl", "-o", "a.jsonl"});
        // Status 1 is the expected result of an audit with a finding, so this command cannot go
        // through the lambda, which demands 0.
        ASSERT_EQ(audit.status, 1) << audit.err;
    }
    TempFolder folder;
};

TEST_F(DataModel, EveryLineValidatesAgainstTheSchemaOfItsKind) {
    const Outcome outcome =
        check(folder, {"schemas", "l.jsonl", "s.jsonl", "s.sweep.json", "sl.jsonl", "e.jsonl",
                       "es.jsonl", "su.jsonl", "ss.jsonl", "sc.jsonl", "a.jsonl"});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    // Every kind was seen.
    for (const char* kind : {"run_start", "stage_start", "improvement", "stage_end", "run_end",
                             "sweep", "stage", "sweep_start", "seed_end", "sweep_end", "entry",
                             "run_stage", "stage_spread", "size_comparison", "finding"})
        EXPECT_NE(outcome.out.find(std::string(" ") + kind), std::string::npos)
            << kind << " in " << outcome.out;
}

TEST_F(DataModel, PandasLoadsIntegersAndExactScoresInOneCall) {
    // Each list is one run of the checker: the mode first, then the files it loads. Every list
    // needs at least two words, because the trace below reads the second.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"pandas-sweep", "s.jsonl"},
                                               {"pandas-export", "e.jsonl", "e.csv"},
                                               {"pandas-table", "es.jsonl"},
                                               {"pandas-table", "su.jsonl"},
                                               {"pandas-table", "ss.jsonl"},
                                               {"pandas-log", "l.jsonl"}}) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        const Outcome outcome = check(folder, arguments);
        // A failed check does not end the loop, so one run of the test reports every mode that
        // fails.
        EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    }
    // The seeds of the sweep's reports come from its log.
    EXPECT_NE(readFile(folder.file("es.jsonl")).find("\"seed\":5,"), std::string::npos);
}

} // namespace
