// The experiment's own settings through the whole program: a report made with
// other generation settings describes itself and re-scores exactly, a sweep
// carries the settings and the attempts its stages spent, and --series gives
// the run of the same series as text.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace {

using tolvane_test::Outcome;
using tolvane_test::readFile;
using tolvane_test::runTolvaneIn;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

// Each test runs the program in its own temporary folder and judges it by exit status, output and
// the files left there. A first run writes a report, sweep records or a log; then a reading
// command, a JSON parse or a comparison with a second run checks what was written. The order of
// steps matters, since later commands read files that earlier ones made. The settings string below
// is the only data the tests share, and the reading side has to give its values back.
constexpr const char* OTHER_SETTINGS =
    "if=30,assign=70,w=10,x=40,y=40,z=10,eq=0,gt=50,lt=50,ne=0,expression_length=4,"
    "x_symbols=45,parentheses=15,digits=40";

TEST(OtherSettings, TheReportPrintsThemAndTheReadersFollowIt) {
    TempFolder dir;
    // No --report is passed, so the report lands under the default name Simular.txt, which the
    // steps below read.
    const Outcome run = runTolvaneIn(dir.path(), {"--generation", OTHER_SETTINGS, "--seed", "3",
                                                  "--attempts", "3000", "--stages", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string report = readFile(dir / "Simular.txt");
    // The report is compared as single bytes: \xFA is the accented u in Latin-1, and the escape
    // ends there because m is no hex digit. Each fragment ties a label to its values, so shares
    // printed under the wrong label are caught.
    for (const char* line :
         {"If Condicional: 30, Asignacion: 70\n", "'==':0, '>':50, '<':50, '!=':0\n",
          "operadores): 4\n", "X=45, Parentesis:15, N\xFAmeros=40\n", "W=10, X=40, Y=40, Z=10\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line;

    const Outcome audit = runTolvaneIn(dir.path(), {"audit", "Simular.txt"});
    EXPECT_EQ(audit.status, 0) << audit.out << audit.err;
    // Without an entry the audit pattern below could be met by a count of 0 on both sides, so the
    // report must hold at least one.
    ASSERT_NE(report.find("Instrucciones ======="), std::string::npos) << "no entry to re-score";
    // The back-reference \1 makes the second count equal the first: 12 entries with 11 re-scored
    // does not match.
    EXPECT_TRUE(std::regex_search(audit.out, std::regex("^1 run, ([0-9]+) entries, \\1 re-scored "
                                                        "exactly\n$")))
        << audit.out;
    const Outcome summary =
        runTolvaneIn(dir.path(), {"summary", "Simular.txt", "--format", "table"});
    EXPECT_EQ(summary.status, 0) << summary.err;
    // The summary has to print the settings in the same order and spelling as the option takes
    // them, so changing the key order in the constant breaks this check.
    EXPECT_NE(summary.out.find(std::string("generation: ") + OTHER_SETTINGS), std::string::npos)
        << summary.out;
}

TEST(OtherSettings, ASweepCarriesThemAndTheAttemptsItsStagesSpent) {
    TempFolder dir;
    // Used unchanged by the sweep and the solo runs, which is what makes their reports comparable.
    // Stopping at score 0 ends a stage at its first exact hit.
    const std::vector<std::string> experiment = {
        "--generation", OTHER_SETTINGS, "--stop-at", "0", "--inputs",   "1,2,3,",
        "--outputs",    "2,4,6,",       "--stages",  "2", "--attempts", "40000"};
    std::vector<std::string> sweep = {"sweep",   "--seeds", "1-4",       "--out",
                                      "s.jsonl", "--quiet", "--reports", "."};
    sweep.insert(sweep.end(), experiment.begin(), experiment.end());
    const Outcome swept = runTolvaneIn(dir.path(), sweep);
    ASSERT_EQ(swept.status, 0) << swept.err;

    const auto header = nlohmann::json::parse(readFile(dir / "s.sweep.json"));
    EXPECT_EQ(header["settings"]["generation"]["if_share"], 30);
    EXPECT_EQ(header["settings"]["generation"]["expression_length"], 4);
    EXPECT_EQ(header["settings"]["generation"]["paren_share"], 15);
    EXPECT_EQ(header["settings"]["stop_at"], 0.0);
    const std::vector<std::string> lines = splitLines(readFile(dir / "s.jsonl"));
    // Four seeds of two stages each give one record per seed and stage, 8 in all.
    ASSERT_EQ(lines.size(), 4u * 2u);
    long spent = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto record = nlohmann::json::parse(lines[i]);
        // Y = 2X is found well within the budget, and the stage ends there.
        ASSERT_EQ(record["score"], 0.0) << lines[i];
        // A stage that stops on its hit has made no attempts after it, so the number spent equals
        // the number of the attempt that scored.
        EXPECT_EQ(record["attempts"], record["attempt"]) << lines[i];
        EXPECT_LT(record["attempts"], 40000);
        // Kept for the end of the CSV check, where the same total is rebuilt from the means.
        spent += record["attempts"].get<long>();
    }
    // Each seed's report is the solo run's.
    for (const char* seed : {"1", "4"}) {
        std::vector<std::string> solo = {"--seed", seed, "--report", "solo.txt"};
        solo.insert(solo.end(), experiment.begin(), experiment.end());
        // Removes the report of the previous seed, so that a run that wrote nothing cannot be
        // compared through an old file. In the first round there is nothing to remove, which is no
        // error.
        std::filesystem::remove(dir / "solo.txt");
        ASSERT_EQ(runTolvaneIn(dir.path(), solo).status, 0);
        EXPECT_EQ(readFile(dir / "solo.txt"),
                  readFile(dir / (std::string("seed-") + seed + ".txt")));
    }

    // The summary's mean of the attempts spent, per stage.
    const Outcome csv = runTolvaneIn(dir.path(), {"sweep-summary", "s.jsonl", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The rows of stages 5 and 10 (the listings in between hold no such line).
    std::vector<std::string> rows;
    // The comma is part of each prefix, so a row of stage 50 would not pass for stage 5.
    for (const std::string& line : splitLines(csv.out))
        if (line.rfind("stage,", 0) == 0 || line.rfind("5,", 0) == 0 || line.rfind("10,", 0) == 0)
            rows.push_back(line);
    // The heading and one row for each of the two stages; the loop below relies on rows 1 and 2
    // being there.
    ASSERT_EQ(rows.size(), 3u) << csv.out;
    EXPECT_NE(rows[0].find(",mean_attempts,"), std::string::npos) << rows[0];
    long summed = 0;
    for (std::size_t r = 1; r <= 2; ++r) {
        std::vector<std::string> fields;
        std::string field;
        // A field is stored only when its comma arrives, so the text after the last comma is
        // dropped. Ten stored fields therefore mean that mean_attempts is complete and another
        // column follows it.
        for (const char c : rows[r]) {
            if (c == ',') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        // stage, seeds, min, quartile, median, quartile, mean, max, exact, mean_attempts
        ASSERT_GE(fields.size(), 10u) << rows[r];
        // The mean times the 4 seeds gives back the stage's total, and rounding absorbs the digits
        // lost in print: attempts of 10, 11, 12 and 14 have the mean 11.75, and 11.75 * 4 = 47.
        summed += std::lround(std::stod(fields[9]) * 4);
    }
    EXPECT_EQ(summed, spent);

    // Sweeps of other settings are variants, compared, named by what differs.
    std::vector<std::string> other = {"sweep", "--seeds", "5", "--out", "t.jsonl", "--quiet"};
    other.insert(other.end(), experiment.begin(), experiment.end());
    // Index 7 is the value of --generation: six sweep arguments come first, then the option name
    // at 6. Adding an argument above shifts it. Only if changes, from 30 to 31, so the shares of
    // if and assign now add up to 101, and the sweep must still succeed.
    other[7] = "if=31,assign=70,w=10,x=40,y=40,z=10,eq=0,gt=50,lt=50,ne=0,expression_length=4,"
               "x_symbols=45,parentheses=15,digits=40";
    ASSERT_EQ(runTolvaneIn(dir.path(), other).status, 0);
    const Outcome mixed =
        runTolvaneIn(dir.path(), {"sweep-summary", "s.jsonl", "t.jsonl", "--format", "table"});
    EXPECT_EQ(mixed.status, 0) << mixed.err;
    // Searching backwards from position 0 can match only at the start, so the variants line must
    // open the output. The seeds differ between the sweeps as well, but are counted and not named
    // as a difference.
    EXPECT_EQ(mixed.out.rfind("variants: generation.if_share=30 (4 seeds); generation.if_share=31 "
                              "(1 seed)\n",
                              0),
              0u)
        << mixed.out;
    EXPECT_NE(mixed.out.find("\nvariant generation.if_share=31\n"), std::string::npos) << mixed.out;
}

TEST(OtherSettings, SweepsOfTheDefaultAndAnotherStrategyAreVariantsNamedByBoth) {
    TempFolder dir;
    // The first sweep names no strategy, yet the summary has to list it as alternate; a setting
    // left at its default still counts when variants are told apart.
    for (const std::vector<std::string>& sweep :
         {std::vector<std::string>{"sweep", "--seeds", "0-1", "--attempts", "300", "--stages", "2",
                                   "--quiet", "--out", "a.jsonl"},
          std::vector<std::string>{"sweep", "--seeds", "0-1", "--attempts", "300", "--stages", "2",
                                   "--quiet", "--out", "c.jsonl", "--strategy", "climb"}})
        ASSERT_EQ(runTolvaneIn(dir.path(), sweep).status, 0);
    const Outcome both =
        runTolvaneIn(dir.path(), {"sweep-summary", "a.jsonl", "c.jsonl", "--format", "table"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(
        both.out.rfind("variants: strategy=alternate (2 seeds); strategy=climb (2 seeds)\n", 0), 0u)
        << both.out;
}

TEST(OtherSettings, TheLogGivesTheSettingsAndTheAttemptsStagesMade) {
    TempFolder dir;
    // No --attempts is given, so the stages run on the program's own budget. The threshold of 1.5
    // lets a stage end on a near fit, which is why the score is checked as a bound and not as 0.
    const Outcome run = runTolvaneIn(
        dir.path(), {"--generation", OTHER_SETTINGS, "--stop-at", "1.5", "--inputs", "1,2,3,",
                     "--outputs", "3,4,5,", "--seed", "12", "--stages", "3", "--log", "run.jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
    int ends = 0;
    for (const std::string& line : splitLines(readFile(dir / "run.jsonl"))) {
        const auto event = nlohmann::json::parse(line);
        if (event["record"] == "run_start") {
            // 1.5 has an exact binary form, so the comparison needs no tolerance.
            EXPECT_EQ(event["settings"]["stop_at"], 1.5);
            EXPECT_EQ(event["settings"]["generation"]["x_symbol_share"], 45);
        }
        if (event["record"] != "stage_end") continue;
        ++ends;
        // Y = X+2 is found well within 100000 attempts, and the stage ends there.
        EXPECT_LE(event["score"].get<double>(), 1.5) << line;
        EXPECT_EQ(event["attempts"], event["attempt"]) << line;
        EXPECT_LT(event["attempts"], 100000) << line;
    }
    // The checks in the loop run only for stage_end records; this count makes sure that each of
    // the three stages left one.
    EXPECT_EQ(ends, 3);
}

TEST(SeriesFile, GivesTheReportOfTheSameSeriesAsTextOrList) {
    TempFolder dir;
    // The two files hold the same pairs in different dress: commas, a heading and CRLF line ends
    // here, then spaces, a tab, a blank line and no heading.
    writeFile(dir / "data.csv", "x,y\r\n-2,5\r\n0,1\r\n3,10\r\n");
    writeFile(dir / "data.txt", "-2 5\n0\t1\n\n3   10\n");
    const std::vector<std::string> common = {"--seed", "9", "--attempts", "2000", "--stages", "2"};
    // Takes the series arguments by value, so appending the common ones leaves the caller's list
    // alone. Each call names its own report file, so no result is read from another run. The
    // status check is EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    auto runWith = [&](std::vector<std::string> series, const std::string& report) {
        series.insert(series.end(), common.begin(), common.end());
        series.insert(series.end(), {"--report", report});
        const Outcome outcome = runTolvaneIn(dir.path(), series);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return readFile(dir / report);
    };
    // The = form keeps a value that begins with a minus in one argument with its option.
    const std::string text = runWith({"--inputs=-2,0,3,", "--outputs", "5,1,10,"}, "text.txt");
    EXPECT_NE(text.find("Serie Entrada: -2,0,3,\n"), std::string::npos);
    // The whole report is compared, so it must not show whether the series came from a file or
    // from the command line.
    EXPECT_EQ(runWith({"--series", "data.csv"}, "csv.txt"), text);
    EXPECT_EQ(runWith({"--series", "data.txt"}, "columns.txt"), text);
    // The same series as a list: a range, no comma after the last value.
    EXPECT_EQ(runWith({"--inputs=-2..0", "--outputs", "5,1,10"}, "list.txt"),
              runWith({"--inputs=-2,-1,0,", "--outputs", "5,1,10,"}, "listed.txt"));

    writeFile(dir / "bad.csv", "x,y\n1,2\n3,four\n");
    const Outcome bad = runTolvaneIn(dir.path(), {"--series", "bad.csv"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "tolvane: --series: 'bad.csv' line 3: 'four' is not a 32-bit integer\n");
    // The run would have used the default report name, so a bad series must be refused without
    // leaving a report behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "Simular.txt"));
}

} // namespace
