// Studies over sweeps through the command line: sweep-summary's figures
// against pandas and NumPy, sweeps of other budgets combined, held-out counts
// against the plain interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "program/program.hpp"
#include "program/target_series.hpp"
#include "records/sweep_header.hpp"
#include "results/listing_reader.hpp"
#include "support/files.hpp"
#include "support/shell.hpp"
#include "support/stage_listing.hpp"
#include "support/temp_folder.hpp"

namespace {

using tolvane_test::quoted;
using tolvane_test::readFile;
using tolvane_test::shell;
using tolvane_test::Shell;
using tolvane_test::TempFolder;

const std::string TOLVANE = quoted(TOLVANE_BINARY);
// Debian's Python, which has pandas and NumPy (scripts/install-deps).
const std::string PYTHON = "/usr/bin/python3";

bool pandasThere() {
    return std::system((PYTHON + " -c 'import pandas, numpy' >/dev/null 2>&1").c_str()) == 0;
}

// A task that small programs solve often (Y = 2X), so that a sweep of few
// attempts has successes at every budget.
const std::string EASY = " --inputs 1,2,3,4,5, --outputs 2,4,6,8,10, --stages 2";

TEST(StudyCliTest, SummaryFiguresEqualPandasOnA200SeedSweep) {
    if (!pandasThere())
        FAIL() << PYTHON << " has no pandas (scripts/install-deps --test installs it)";
    TempFolder folder;
    const Shell run =
        shell(folder, TOLVANE + " sweep --seeds 0-199 --attempts 3000 --jobs 4 --quiet" + EASY +
                          " --out r.jsonl && " + TOLVANE +
                          " sweep-summary r.jsonl --csv --target 0,2 --budget 300,1000,3000 "
                          "> s.csv && " +
                          PYTHON + " " + quoted(TOLVANE_SOURCE_DIR "/tests/tools/check_study.py") +
                          " summary-matches r.jsonl s.csv 0,2 300,1000,3000");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("figures of 12 rows agree"), std::string::npos) << run.out;
    // Successes at every budget, and not all seeds: the figures have something to tell.
    const std::string csv = readFile(folder.file("s.csv"));
    EXPECT_EQ(csv.find(",0,300,0,200,"), std::string::npos) << csv.substr(0, 600);
    EXPECT_EQ(csv.find(",200,200,1,"), std::string::npos);
}

TEST(StudyCliTest, SweepsOfOtherBudgetsCombineEachReadAtTheBudgetsItHolds) {
    TempFolder folder;
    const std::string sweep = TOLVANE + " sweep --jobs 4 --quiet" + EASY;
    const Shell made =
        shell(folder, sweep + " --seeds 0-19 --attempts 1000 --out a.jsonl && " + sweep +
                          " --seeds 20-39 --attempts 3000 --out b.jsonl && " + sweep +
                          " --seeds 20-39 --attempts 1000 --out b1.jsonl && " + sweep +
                          " --seeds 5-9 --attempts 3000 --out c.jsonl");
    ASSERT_EQ(made.status, 0) << made.err;
    const Shell both = shell(folder, TOLVANE + " sweep-summary a.jsonl b.jsonl --csv");
    ASSERT_EQ(both.status, 0) << both.err;
    // Default budgets: each file's own. At 3000 only the seeds of b, with a note.
    EXPECT_NE(both.out.find(",0,1000,"), std::string::npos);
    EXPECT_NE(both.out.find(",0,3000,"), std::string::npos);
    EXPECT_NE(both.err.find("budget 3000: 20 of 40 seeds left out"), std::string::npos) << both.err;
    std::istringstream rows(both.out);
    std::string row;
    std::getline(rows, row);
    int counted = 0;
    while (std::getline(rows, row))
        if (row.find(",0,1000,") != std::string::npos) {
            EXPECT_EQ(row.rfind(row.substr(0, row.find(',')) + ",40,", 0), 0u) << row;
            ++counted;
        } else if (row.find(",0,3000,") != std::string::npos) {
            EXPECT_EQ(row.rfind(row.substr(0, row.find(',')) + ",20,", 0), 0u) << row;
            ++counted;
        }
    EXPECT_EQ(counted, 4);

    // b read at 1000 is b run at 1000: the same figures, the same best programs
    // (each the program its seed held at 1000, made again where the record's
    // own came later) and the same held-out counts, which check those programs.
    const std::string heldOut = " --target 0,1 --holdout-inputs 6,7,8, --holdout-outputs 12,14,16,";
    const Shell atThousand =
        shell(folder, TOLVANE + " sweep-summary a.jsonl b.jsonl --csv --budget 1000" + heldOut);
    const Shell runAtThousand =
        shell(folder, TOLVANE + " sweep-summary a.jsonl b1.jsonl --csv" + heldOut);
    ASSERT_EQ(atThousand.status, 0) << atThousand.err;
    ASSERT_EQ(runAtThousand.status, 0) << runAtThousand.err;
    EXPECT_EQ(atThousand.out, runAtThousand.out);
    // The same where seeds go on improving after 1000 attempts (the default task,
    // whose exact programs are rare): their programs at 1000 are made again.
    const std::string hard = TOLVANE + " sweep --quiet --stages 2 --seeds 0-9";
    ASSERT_EQ(shell(folder, hard + " --attempts 3000 --out h.jsonl && " + hard +
                                " --attempts 1000 --out h1.jsonl")
                  .status,
              0);
    const std::string hardHeldOut =
        " --target 70,80 --holdout-inputs 14,15,16, --holdout-outputs 14,-15,16,";
    const Shell hardAt =
        shell(folder, TOLVANE + " sweep-summary h.jsonl --csv --budget 1000" + hardHeldOut);
    const Shell hardRun = shell(folder, TOLVANE + " sweep-summary h1.jsonl --csv" + hardHeldOut);
    ASSERT_EQ(hardAt.status, 0) << hardAt.err;
    EXPECT_EQ(hardAt.out, hardRun.out);
    // The held-out series as a list with a range, as evaluate --inputs takes it.
    const Shell hardRange = shell(folder, TOLVANE + " sweep-summary h1.jsonl --csv --target 70,80 "
                                                    "--holdout-inputs 14..16 --holdout-outputs "
                                                    "14,-15,16");
    ASSERT_EQ(hardRange.status, 0) << hardRange.err;
    EXPECT_EQ(hardRange.out, hardRun.out);

    // JSON Lines hold the same figures; an infinite running time as "inf".
    const Shell lines =
        shell(folder, TOLVANE + " sweep-summary a.jsonl b.jsonl --format jsonl --budget 1,1000");
    ASSERT_EQ(lines.status, 0) << lines.err;
    std::istringstream records(lines.out);
    int seen = 0;
    int infinite = 0;
    for (std::string line; std::getline(records, line); ++seen) {
        const auto record = nlohmann::json::parse(line);
        EXPECT_EQ(record["record"], "stage_spread");
        const auto& ert = record["expected_running_time"];
        EXPECT_TRUE(ert.is_number() ? record["successes"] > 0 : ert == "inf") << line;
        infinite += ert == "inf" ? 1 : 0;
    }
    EXPECT_EQ(seen, 4);
    EXPECT_GT(infinite, 0); // no seed is exact after its first attempt

    // A seed seen twice is refused, whatever the budgets.
    const Shell twice = shell(folder, TOLVANE + " sweep-summary a.jsonl c.jsonl");
    EXPECT_EQ(twice.status, 2);
    // Which of seeds 5 to 9 is named first depends on the order they finished in.
    EXPECT_NE(twice.err.find(" is in 'a.jsonl' and in 'c.jsonl'"), std::string::npos) << twice.err;
}

// The held-out score of a listing by the plain interpreter, summed as the
// search sums: in double, rounded to float after every term.
float heldOutScore(const std::string& listing, std::int32_t stepLimit, const char* inputs,
                   const char* outputs) {
    std::vector<std::string_view> lines;
    std::string_view text = listing;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    const tolvane::Result<std::vector<tolvane::Instruction>> read = tolvane::readListing(lines);
    if (!read) {
        ADD_FAILURE() << read.failure().message;
        return -1.0f;
    }
    auto program = std::make_unique<tolvane::Program>();
    program->count = static_cast<int>(read->size());
    std::copy(read->begin(), read->end(), program->instructions.begin() + 1);
    program->stepLimit = stepLimit;
    program->compileAll();
    tolvane::TargetSeries series;
    series.parse(inputs, tolvane::TargetSeries::INPUTS);
    series.parse(outputs, tolvane::TargetSeries::OUTPUTS);
    float score = 0.0f;
    for (int i = 0; i < series.pairCount(); ++i)
        score = static_cast<float>(score + std::fabs(static_cast<double>(program->run(
                                                         static_cast<float>(series.inputs[i]))) -
                                                     series.outputs[i]));
    return score;
}

TEST(StudyCliTest, HeldOutCountsAreThoseOfThePlainInterpreter) {
    TempFolder folder;
    const char* inputs = "6,7,-3,100,";
    const char* outputs = "12,14,-6,200,";
    const Shell run =
        shell(folder, TOLVANE + " sweep --seeds 0-59 --attempts 2000 --jobs 4 --quiet" + EASY +
                          " --out r.jsonl && " + TOLVANE +
                          " sweep-summary r.jsonl --csv --target 0,3 --holdout-inputs " + inputs +
                          " --holdout-outputs " + outputs);
    ASSERT_EQ(run.status, 0) << run.err;
    // Expected counts, per target and stage, from the records' programs.
    std::map<std::pair<double, int>, std::pair<int, int>> expected; // -> (successes, held out)
    std::istringstream records(readFile(folder.file("r.jsonl")));
    for (std::string line; std::getline(records, line);) {
        const auto record = nlohmann::json::parse(line);
        if (record.value("record", "") != "stage") continue;
        const auto score = static_cast<float>(record["score"].get<double>());
        for (const double target : {0.0, 3.0}) {
            if (score > target) continue;
            auto& [successes, heldOut] = expected[{target, record["stage"].get<int>()}];
            ++successes;
            if (heldOutScore(tolvane_test::stageListing(record), 130, inputs, outputs) <= target)
                ++heldOut;
        }
    }
    // Rows end in CRLF; a quoted listing holds line feeds only. The columns
    // before best_listing hold no commas.
    std::vector<std::vector<std::string>> table;
    for (std::size_t at = 0; at < run.out.size();) {
        const std::size_t end = run.out.find("\r\n", at);
        const std::string row = run.out.substr(at, end - at);
        std::vector<std::string> cells;
        for (std::size_t from = 0;
             from <= row.size() && (cells.empty() || cells.back()[0] != '"');) {
            const std::size_t comma = std::min(row.find(',', from), row.size());
            cells.push_back(row.substr(from, comma - from));
            from = comma + 1;
        }
        table.push_back(cells);
        at = end + 2;
    }
    const std::vector<std::string>& names = table.front();
    const auto column = [&](const std::string& name) {
        const auto found = std::find(names.begin(), names.end(), name);
        EXPECT_NE(found, names.end()) << name;
        return static_cast<std::size_t>(found - names.begin());
    };
    int rowsSeen = 0;
    int heldOutSeen = 0;
    for (std::size_t r = 1; r < table.size(); ++r) {
        const std::vector<std::string>& cells = table[r];
        const double target = std::stod(cells.at(column("target")));
        const int stage = std::stoi(cells.at(column("stage")));
        const auto [successes, heldOut] = expected[{target, stage}];
        EXPECT_EQ(std::stoi(cells.at(column("successes"))), successes) << stage;
        // Every success's program is its final one here: the sweep's own budget.
        EXPECT_EQ(std::stoi(cells.at(column("holdout_checked"))), successes) << stage;
        EXPECT_EQ(std::stoi(cells.at(column("holdout_successes"))), heldOut) << stage;
        heldOutSeen += heldOut;
        ++rowsSeen;
    }
    EXPECT_EQ(rowsSeen, 4);
    EXPECT_GT(heldOutSeen, 0);

    // Bad held-out series: one line, status 2.
    struct Case {
        std::string options;
        std::string said;
    };
    const Case cases[] = {
        {"--holdout-inputs 1,2,", "--holdout-inputs needs --holdout-outputs"},
        {"--holdout-outputs 1,2,", "--holdout-outputs needs --holdout-inputs"},
        {"--holdout-inputs 1,0.5 --holdout-outputs 1,2,",
         "--holdout-inputs: the value '0.5' is not a 32-bit integer"},
        {"--holdout-inputs 1..3 --holdout-outputs 1,2,", "the two series must be equally long"},
        {"--holdout-inputs 1,2, --holdout-outputs 1,", "--holdout-outputs: "},
        {"--target -1", "--target: '-1' is not a score threshold"},
        {"--budget 0", "--budget: '0' is not a budget"},
        {"--budget 10,x", "--budget: 'x' is no number"},
        {"--compare-sizes 15", "--compare-sizes: '15' names one stage size"},
        {"--compare-sizes 10-10,10", "--compare-sizes: '10-10,10' names one stage size"},
        {"--compare-sizes 7-20", "--compare-sizes: '7-20' is no stage size"},
        {"--compare-sizes 20-10", "--compare-sizes: '20-10' is no stage size"},
        {"--compare-sizes 5,65", "--compare-sizes: '65' is no stage size"},
        {"--compare-sizes 5..", "--compare-sizes: '5..' is no stage size"},
        {"--compare-sizes 5,10 --csv", "--compare-sizes: its tests are given in the table"},
        {"--targets 0..10000", "--targets: 10001 targets; at most 10000 are taken together"},
        {"--targets 2,-1", "--targets: '-1' is not a score threshold"},
    };
    for (const Case& c : cases) {
        const Shell bad = shell(folder, TOLVANE + " sweep-summary r.jsonl " + c.options);
        EXPECT_EQ(bad.status, 2) << c.options;
        EXPECT_NE(bad.err.find(c.said), std::string::npos) << c.options << ": " << bad.err;
        EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    }
}

bool onPath(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

const std::string CHECK_STUDY =
    PYTHON + " " + quoted(TOLVANE_SOURCE_DIR "/tests/tools/check_study.py");

TEST(StudyCliTest, TheStudyPageIsValidHtmlAndABrowserShowsItsTablesAndPictures) {
    if (!pandasThere() || !onPath("xmllint") || !onPath("rsvg-convert"))
        FAIL() << "pandas, xmllint or rsvg-convert is missing (scripts/install-deps --test "
                  "installs them)";
    const std::string chromium = "/usr/bin/chromium";
    if (::access(chromium.c_str(), X_OK) != 0)
        FAIL() << chromium << " is missing (scripts/install-deps --test installs it)";
    TempFolder folder;
    const Shell made = shell(
        folder, TOLVANE + " sweep --seeds 0-39 --attempts 2000 --jobs 4 --quiet" + EASY +
                    " --out r.jsonl && " + TOLVANE +
                    " sweep-report r.jsonl --target 0,2 --budget 200,2000 --holdout-inputs 6,7, "
                    "--holdout-outputs 12,14, --compare-sizes 5,10 -o study.html");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string page = readFile(folder.file("study.html"));
    // The tables, the held-out counts, the programs and how to make it again.
    for (const char* part :
         {"<caption>Score at most 0 within 200 attempts</caption>",
          "<caption>Score at most 2 within 2000 attempts</caption>", "held-out 95% interval",
          "<h3>Stage 10: seed ", "tolvane sweep --seeds 0-39 --shard 0/1 --attempts 2000",
          "tolvane sweep-report r.jsonl --target 0,2 --budget 200,2000",
          "--compare-sizes 5,10 -o study.html</pre>", "<h2 id=\"sizes\">Stage sizes compared</h2>",
          "<li>sizes 5 and 10, score at most 2 within 2000 attempts: "})
        EXPECT_NE(page.find(part), std::string::npos) << part;

    // Valid HTML, standing alone; every picture valid SVG that renders.
    const Shell valid = shell(folder, CHECK_STUDY + " page-valid study.html .");
    ASSERT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_NE(valid.out.find("5 pictures"), std::string::npos) << valid.out;
    for (int k = 1; k <= 5; ++k) {
        const std::string picture = "picture-" + std::to_string(k);
        const Shell renders = shell(folder, "xmllint --noout " + picture + ".svg && rsvg-convert " +
                                                picture + ".svg -o " + picture + ".png");
        EXPECT_EQ(renders.status, 0) << picture << ": " << renders.err;
    }

    // The same pictures one at a time, as plot draws them.
    for (const char* chart : {"runtime", "success", "budget"}) {
        const std::string name = std::string(chart) + ".svg";
        const Shell drawn =
            shell(folder, TOLVANE + " plot --sweep r.jsonl --chart " + chart +
                              " --budget 200,2000 -o " + name + " && xmllint --noout " + name +
                              " && rsvg-convert " + name + " -o " + chart + ".png");
        EXPECT_EQ(drawn.status, 0) << chart << ": " << drawn.err;
    }

    // A real browser shows it: tables and pictures on the screenshot. As
    // root, Chromium runs only without its sandbox.
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    const Shell shot = shell(
        folder, "timeout 120 " + chromium + " --headless --disable-gpu" + sandbox +
                    " --user-data-dir=" + quoted(folder.file("profile")) +
                    " --window-size=1100,6000 --screenshot=" + quoted(folder.file("shot.png")) +
                    " file://" + quoted(folder.file("study.html")));
    ASSERT_EQ(shot.status, 0) << shot.err;
    const Shell shows = shell(folder, CHECK_STUDY + " screenshot-shows shot.png");
    EXPECT_EQ(shows.status, 0) << shows.out << shows.err;
}

// The text of the page's <pre> after "Reproducing this study", markup undone:
// the commands as a reader copies them, one a line.
std::vector<std::string> reproduceCommands(const std::string& page) {
    std::vector<std::string> commands;
    const std::size_t section = page.find("id=\"reproduce\"");
    for (std::size_t at = page.find("<pre>", section); at != std::string::npos;
         at = page.find("<pre>", at)) {
        at += 5;
        const std::string text = page.substr(at, page.find("</pre>", at) - at);
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool replaced = false;
            for (const auto& [entity, c] : {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'},
                                            std::pair{"&gt;", '>'}, std::pair{"&quot;", '"'}})
                if (!replaced && text.compare(i, std::strlen(entity), entity) == 0) {
                    plain += c;
                    i += std::strlen(entity) - 1;
                    replaced = true;
                }
            if (!replaced) plain += text[i];
        }
        std::istringstream lines(plain);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) commands.push_back(line);
    }
    return commands;
}

// A results file's records without their timings, sorted.
std::vector<std::string> untimedRecords(const std::string& results) {
    std::vector<std::string> records;
    std::istringstream lines(results);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
        record.erase("seconds");
        records.push_back(record.dump());
    }
    std::sort(records.begin(), records.end());
    return records;
}

// The page's commands, pasted into a shell in an empty folder, make the same
// results and the same page: every setting of the sweep is in them (shares
// the stop score and the search too), and every word is quoted, so that names holding
// shell syntax stay names.
TEST(StudyCliTest, ThePagesCommandsRunInAShellGiveTheSameRecordsAndPage) {
    TempFolder made;
    TempFolder again;
    const std::vector<std::string> names = {"x;touch PWNED;.jsonl", "it's $(touch PWNED).jsonl"};
    const std::string page = "-p `touch PWNED` & 'one'.html";
    const std::string options =
        " --seeds 0-7 --attempts 1500 --step-limit 40 --generation if=30,assign=70,"
        "expression_length=3 --stop-at 1.25 --strategy gp --population 12 --tournament 3 "
        "--crossover 60 --jobs 2 --quiet" +
        EASY;
    const Shell ran = shell(made, TOLVANE + " sweep" + options + " --shard 0/2 --out " +
                                      quoted(names[0]) + " && " + TOLVANE + " sweep" + options +
                                      " --shard 1/2 --out " + quoted(names[1]) + " && " + TOLVANE +
                                      " sweep-report " + quoted(names[0]) + " " + quoted(names[1]) +
                                      " --target 0,2 --budget 100,1500 -o " + quoted("./" + page));
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string shown = readFile(made.file(page));
    const std::vector<std::string> commands = reproduceCommands(shown);
    ASSERT_EQ(commands.size(), 3u) << shown;
    EXPECT_NE(commands[0].find("--generation if=30,assign=70,"), std::string::npos) << commands[0];
    EXPECT_NE(commands[0].find("--stop-at 1.25"), std::string::npos) << commands[0];
    EXPECT_NE(commands[0].find("--strategy gp --population 12 --tournament 3 --crossover 60"),
              std::string::npos)
        << commands[0];

    std::string script = "tolvane() { " + TOLVANE + " \"$@\"; }";
    for (const std::string& command : commands)
        script += "\n" + command;
    const Shell pasted = shell(again, script);
    ASSERT_EQ(pasted.status, 0) << script << "\n" << pasted.err;
    for (const TempFolder* folder : {&made, &again})
        EXPECT_FALSE(std::filesystem::exists(folder->file("PWNED"))) << script;
    for (const std::string& name : names) {
        EXPECT_EQ(untimedRecords(readFile(again.file(name))),
                  untimedRecords(readFile(made.file(name))))
            << name;
        EXPECT_EQ(readFile(tolvane::sweepSettingsPath(again.file(name))),
                  readFile(tolvane::sweepSettingsPath(made.file(name))));
    }
    EXPECT_EQ(readFile(again.file(page)), shown);
}

TEST(StudyCliTest, RunPlotsHaveALogScoreAxisWithAFloorAndOverlayRuns) {
    if (!onPath("xmllint") || !onPath("rsvg-convert"))
        FAIL() << "xmllint or rsvg-convert is missing (scripts/install-deps --test installs them)";
    TempFolder folder;
    const std::string run = TOLVANE + " --attempts 3000" + EASY;
    const Shell made =
        shell(folder, run + " --seed 1 --report a.txt && " + run + " --seed 2 --report b.txt && " +
                          TOLVANE + " plot a.txt -o one.svg && " + TOLVANE +
                          " plot a.txt b.txt --stage 10 -o two.svg");
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* name : {"one", "two"}) {
        const std::string svg = readFile(folder.file(std::string(name) + ".svg"));
        // Exact programs score 0: the log axis puts them on its marked floor.
        EXPECT_NE(svg.find("text-anchor=\"end\">0</text>"), std::string::npos) << name;
        EXPECT_NE(svg.find("stroke-dasharray=\"2 4\""), std::string::npos) << name;
        const Shell renders =
            shell(folder, std::string("xmllint --noout ") + name + ".svg && rsvg-convert " + name +
                              ".svg -o " + name + ".png");
        EXPECT_EQ(renders.status, 0) << renders.err;
    }
    const std::string two = readFile(folder.file("two.svg"));
    EXPECT_NE(two.find("2 runs overlaid"), std::string::npos);
    EXPECT_NE(two.find("N = 10, run 1 of a.txt"), std::string::npos);
    EXPECT_NE(two.find("N = 10, run 1 of b.txt"), std::string::npos);
    EXPECT_EQ(two.find("N = 5,"), std::string::npos);
    const Shell bad = shell(folder, TOLVANE + " plot a.txt --stage 7 -o x.svg");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--stage: 7 is no stage size"), std::string::npos) << bad.err;
}

// Pictures for papers: PDF of the SVG's size by name or --format, size and
// text options on every chart, the run-time axis placed by the successes,
// and the page printed by a browser with every command whole.
TEST(StudyCliTest, PicturesComeAsPdfOfTheirSizeAndThePagePrintsWhole) {
    if (!pandasThere() || !onPath("xmllint") || !onPath("rsvg-convert") || !onPath("pdfinfo") ||
        !onPath("pdftotext"))
        FAIL() << "pandas, xmllint, rsvg-convert or poppler-utils is missing "
                  "(scripts/install-deps --test installs them)";
    TempFolder folder;
    const Shell made =
        shell(folder, TOLVANE + " sweep --seeds 0-39 --attempts 2000 --jobs 4 --quiet" + EASY +
                          " --out r.jsonl && " + TOLVANE + " --seed 3 --attempts 2000" + EASY +
                          " --report run.txt");
    ASSERT_EQ(made.status, 0) << made.err;

    struct Case {
        std::string options; // of plot, without the output
        std::string pdf;     // how the PDF is asked for
        std::string size;    // the SVG's width and height
    };
    const std::vector<Case> cases = {
        {"--sweep r.jsonl --chart runtime --target 2", "-o a.pdf", ""},
        {"--sweep r.jsonl --width 1200 --height 900 --font-size 20", "--format pdf -o - >b.pdf",
         "1200 x 900"},
        {"--sweep r.jsonl --chart budget --width 640 --height 480 --font-size 9", "-o C.PDF",
         "640 x 480"},
        {"run.txt --width 500 --height 400", "-o d.pdf", "500 x 400"},
    };
    for (const Case& c : cases) {
        const Shell svg =
            shell(folder, TOLVANE + " plot " + c.options + " -o p.svg && xmllint " +
                              "--noout p.svg && " + TOLVANE + " plot " + c.options + " " + c.pdf);
        ASSERT_EQ(svg.status, 0) << c.options << ": " << svg.err;
        // The picture's own size (the root's width and height).
        const std::string picture = readFile(folder.file("p.svg"));
        const std::size_t root = picture.find("<svg ");
        const auto attribute = [&](const std::string& name) {
            const std::size_t at = picture.find(" " + name + "=\"", root) + name.size() + 3;
            return picture.substr(at, picture.find('"', at) - at);
        };
        const std::string size = attribute("width") + " x " + attribute("height");
        if (!c.size.empty()) {
            EXPECT_EQ(size, c.size) << c.options;
        }
        const std::string file = c.pdf.substr(
            c.pdf.find('>') != std::string::npos ? c.pdf.rfind('>') + 1 : c.pdf.rfind(' ') + 1);
        EXPECT_EQ(readFile(folder.file(file)).substr(0, 5), "%PDF-") << c.options;
        // rsvg-convert keeps the size: 96 pixels to the inch, 72 points.
        const Shell info = shell(folder, "pdfinfo " + file);
        char expected[64];
        (void)std::snprintf(expected, sizeof expected, "Page size:       %g x %g pts",
                            std::stod(attribute("width")) * 0.75,
                            std::stod(attribute("height")) * 0.75);
        EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
    }
    // The text size reaches the text and the title.
    const Shell sized = shell(folder, TOLVANE + " plot run.txt --font-size 26 -o big.svg");
    ASSERT_EQ(sized.status, 0) << sized.err;
    const std::string large = readFile(folder.file("big.svg"));
    EXPECT_NE(large.find("font-size=\"26\""), std::string::npos);
    EXPECT_NE(large.find("font-size=\"32\" font-weight=\"bold\""), std::string::npos);

    // The run-time axis from a decade below the earliest success, the budget marked.
    const Shell runtime =
        shell(folder, TOLVANE + " plot --sweep r.jsonl --chart runtime --target 2 -o rt.svg && " +
                          CHECK_STUDY + " runtime-axis rt.svg r.jsonl 2 2000");
    EXPECT_EQ(runtime.status, 0) << runtime.out << runtime.err;
    // Rare successes among few seeds: the band is far wider than the share, and
    // the share axis still holds it whole instead of the band filling the panel.
    const Shell rare =
        shell(folder,
              TOLVANE + " sweep --seeds 0-59 --attempts 3000 --stages 3 --quiet -o rare.jsonl && " +
                  TOLVANE + " plot --sweep rare.jsonl --chart runtime --target 60 -o rare.svg && " +
                  CHECK_STUDY + " runtime-axis rare.svg rare.jsonl 60 3000");
    EXPECT_EQ(rare.status, 0) << rare.out << rare.err;

    // Without rsvg-convert, or when it fails: one line, status 1, and an
    // old file of the name left as it was.
    TempFolder tools;
    std::filesystem::create_directory(tools.file("none"));
    std::filesystem::create_directory(tools.file("failing"));
    tolvane_test::writeFile(tools.file("failing/rsvg-convert"),
                            "#!/bin/sh\n/bin/cat >/dev/null\necho 'no fonts here' >&2\nexit 3\n");
    std::filesystem::permissions(tools.file("failing/rsvg-convert"),
                                 std::filesystem::perms::owner_all);
    tolvane_test::writeFile(folder.file("old.pdf"), "old");
    for (const auto& [path, said] :
         {std::pair{tools.file("none"),
                    "plot: rsvg-convert is not installed (Debian's package librsvg2-bin)"},
          std::pair{tools.file("failing"),
                    "plot: rsvg-convert failed with status 3: no fonts here"}}) {
        const Shell missing =
            shell(folder, "PATH=" + quoted(path) + " " + TOLVANE + " plot run.txt -o old.pdf");
        EXPECT_EQ(missing.status, 1) << path;
        EXPECT_EQ(missing.err, std::string("tolvane: ") + said + "\n");
        EXPECT_EQ(readFile(folder.file("old.pdf")), "old");
    }
    // The converter starts with SIGPIPE at its default action and no signal
    // blocked, though the caller ignores SIGPIPE (as a Python parent does).
    std::filesystem::create_directory(tools.file("checking"));
    tolvane_test::writeFile(tools.file("checking/rsvg-convert"),
                            "#!/bin/sh\n/bin/cat >/dev/null\n"
                            "while read -r key value; do case $key in SigIgn:|SigBlk:) echo "
                            "\"$key\t$value\";; esac; done </proc/$$/status >signals.txt\n"
                            "echo '%PDF-fake'\n");
    std::filesystem::permissions(tools.file("checking/rsvg-convert"),
                                 std::filesystem::perms::owner_all);
    const Shell ignoring = shell(folder, "trap '' PIPE; PATH=" + quoted(tools.file("checking")) +
                                             " " + TOLVANE + " plot run.txt -o fake.pdf");
    ASSERT_EQ(ignoring.status, 0) << ignoring.err;
    EXPECT_EQ(readFile(folder.file("fake.pdf")), "%PDF-fake\n");
    const std::string signals = readFile(folder.file("signals.txt"));
    const std::size_t ignored = signals.find("SigIgn:\t") + 8;
    EXPECT_EQ(std::stoull(signals.substr(ignored, 16), nullptr, 16) & (1ULL << (SIGPIPE - 1)), 0u)
        << signals;
    EXPECT_NE(signals.find("SigBlk:\t0000000000000000"), std::string::npos) << signals;

    // Printed by a browser, the page keeps each command and listing line whole.
    const std::string chromium = "/usr/bin/chromium";
    if (::access(chromium.c_str(), X_OK) != 0)
        FAIL() << chromium << " is missing (scripts/install-deps --test installs it)";
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    const Shell printed = shell(
        folder, TOLVANE + " sweep-report r.jsonl --target 0,2 --font-size 15 -o study.html && " +
                    "timeout 120 " + chromium + " --headless --disable-gpu" + sandbox +
                    " --user-data-dir=" + quoted(folder.file("profile")) +
                    " --no-pdf-header-footer --print-to-pdf=" + quoted(folder.file("study.pdf")) +
                    " file://" + quoted(folder.file("study.html")) +
                    " 2>/dev/null && pdftotext -raw study.pdf study.txt && " + CHECK_STUDY +
                    " printed-whole study.html study.txt");
    EXPECT_EQ(printed.status, 0) << printed.out << printed.err;
    EXPECT_NE(readFile(folder.file("study.html")).find("--font-size 15 -o"), std::string::npos);
}

} // namespace
