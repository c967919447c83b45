// The result tools as a user runs them: the log and the exports read with
// Python's own parsers, the plot checked and rendered by standard tools,
// clock-seeded runs replayed from their seeds, killed runs, and bad input to
// every verb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "render/svg_chart.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using tolvane_test::quoted;
using tolvane_test::readFile;
using tolvane_test::shell;
using tolvane_test::Shell;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

bool onPath(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

const std::string TOLVANE = quoted(TOLVANE_BINARY);
const std::string CHECK =
    "/usr/bin/python3 " + quoted(std::string(TOLVANE_SOURCE_DIR) + "/tests/tools/check_results.py");
// libfaketime goes in front of the sanitizer runtime of a debug build.
const std::string FROZEN =
    "TZ=UTC ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "
    "faketime -f '2026-12-20 12:00:00' ";

TEST(ResultsProcess, LogAndExportsLoadWithPythonAndHoldTheReportsEntries) {
    if (!onPath("/usr/bin/python3"))
        FAIL() << "python3 is not installed (scripts/install-deps --test installs it)";
    TempFolder folder;
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        const std::string report = std::string("r") + jobs + ".txt";
        const std::string log = std::string("l") + jobs + ".jsonl";
        const Shell run = shell(folder, TOLVANE + " --seed 31 --attempts 5000 --jobs " + jobs +
                                            " --report " + report + " --log " + log);
        ASSERT_EQ(run.status, 0) << run.err;
        const Shell exports =
            shell(folder, TOLVANE + " export " + report + " --format jsonl -o e.jsonl && " +
                              TOLVANE + " export " + report + " --format csv > e.csv");
        ASSERT_EQ(exports.status, 0) << exports.err;
        const Shell check = shell(folder, CHECK + " log-matches-export " + log + " e.jsonl e.csv");
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        // The audit counts as many entries as the exports hold.
        const Shell audit = shell(folder, TOLVANE + " audit " + report);
        EXPECT_EQ(audit.status, 0) << audit.out;
        const std::string entries = check.out.substr(0, check.out.find(' '));
        EXPECT_EQ(audit.out, "1 run, " + entries + " entries, " + entries + " re-scored exactly\n");
    }
}

TEST(ResultsProcess, ThePlotIsValidXmlAndRendersTwelveLines) {
    if (!onPath("xmllint") || !onPath("rsvg-convert") || !onPath("/usr/bin/python3"))
        FAIL() << "xmllint, rsvg-convert or python3 is not installed (scripts/install-deps --test "
                  "installs it)";
    TempFolder folder;
    const Shell plot = shell(folder, TOLVANE + " --seed 8 --jobs 6 && " + TOLVANE +
                                         " plot Simular.txt -o plot.svg && xmllint --noout "
                                         "plot.svg && rsvg-convert plot.svg -o plot.png");
    ASSERT_EQ(plot.status, 0) << plot.err;
    std::string colours;
    for (std::size_t i = 0; i < 12; ++i)
        colours += std::string(i > 0 ? "," : "") + tolvane::orderedColour(i, 12);
    // Left of the legend, which starts 200 pixels from the right of 960.
    const Shell lines = shell(folder, CHECK + " png-lines plot.png '" + colours + "' 20 760");
    EXPECT_EQ(lines.status, 0) << lines.out << lines.err;
    // Nothing that a browser would run or fetch.
    const std::string svg = readFile(folder.file("plot.svg"));
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("href"), std::string::npos);
}

TEST(ResultsProcess, ClockSeededRunsReplayByteForByteFromTheirSeeds) {
    if (!onPath("/usr/bin/python3"))
        FAIL() << "python3 is not installed (scripts/install-deps --test installs it)";
    TempFolder folder;
    // A frozen clock, the seeds taken from the log.
    if (onPath("faketime")) {
        const Shell frozen =
            shell(folder, FROZEN + TOLVANE + " --attempts 3000 --report f.txt " + "--log f.jsonl");
        ASSERT_EQ(frozen.status, 0) << frozen.err;
        const Shell seeds = shell(folder, CHECK + " stage-seeds f.jsonl");
        ASSERT_EQ(seeds.status, 0) << seeds.out;
        const std::string list = seeds.out.substr(0, seeds.out.size() - 1);
        const Shell replay =
            shell(folder, TOLVANE + " --attempts 3000 --report g.txt --seed " + list);
        ASSERT_EQ(replay.status, 0) << replay.err;
        EXPECT_EQ(readFile(folder.file("f.txt")), readFile(folder.file("g.txt")));
    }
    // The real clock, the seeds taken from the progress lines; the stages last
    // long enough that some of them start in another second.
    const Shell real = shell(folder, TOLVANE + " --attempts 60000 --report c.txt --log c.jsonl "
                                               "--progress");
    ASSERT_EQ(real.status, 0) << real.err;
    std::string seeds;
    std::size_t at = 0;
    for (std::size_t found; (found = real.err.find(", seed ", at)) != std::string::npos;) {
        const std::size_t start = found + 7;
        at = real.err.find(';', start);
        if (!seeds.empty()) seeds += ',';
        seeds += real.err.substr(start, at - start);
    }
    const Shell logSeeds = shell(folder, CHECK + " stage-seeds c.jsonl");
    EXPECT_EQ(logSeeds.out, seeds + "\n");
    const Shell replay =
        shell(folder, TOLVANE + " --attempts 60000 --report d.txt --seed " + seeds);
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_TRUE(readFile(folder.file("c.txt")) == readFile(folder.file("d.txt")));
}

TEST(ResultsProcess, ProgressOnATerminalKeepsALineForTheRunningStage) {
    if (!onPath("script"))
        FAIL() << "script (util-linux) is not installed (scripts/install-deps --test installs it)";
    TempFolder folder;
    // The run's live line, then one for the stage running at a tick: a fast
    // build may finish the stage of 5 before the first.
    static const std::regex live(
        "tolvane: [0-2] of 2 stages done, [0-9hms]+ elapsed, (about [0-9hms]+ left|time left "
        "unknown), best [0-9.]+\r\n"
        "  stage (5 \\(1|10 \\(2) of 2\\): attempt [0-9]+ of [0-9]+, best [0-9.]+");
    // Stages long enough for the line to be rewritten at least once: a run
    // that ended before its first tick is made again with four times the
    // attempts.
    std::string run;
    Shell terminal;
    for (long attempts = 800000; attempts <= 800000L * 64; attempts *= 4) {
        run =
            TOLVANE + " --seed 5 --stages 2 --attempts " + std::to_string(attempts) + " --progress";
        terminal = shell(folder, "script -qfec " + quoted(run + " --report t.txt") + " /dev/null");
        ASSERT_EQ(terminal.status, 0) << terminal.out;
        if (std::regex_search(terminal.out, live)) break;
        std::filesystem::remove(folder.file("t.txt"));
    }
    EXPECT_TRUE(std::regex_search(terminal.out, live)) << terminal.out;
    // Each finished stage's line replaces the live ones and stays.
    EXPECT_NE(terminal.out.find("tolvane: stage 10 (2 of 2): best score "), std::string::npos)
        << terminal.out;
    const Shell log = shell(folder, run + " --report l.txt 2>progress.log");
    ASSERT_EQ(log.status, 0);
    const std::string plain = readFile(folder.file("progress.log"));
    EXPECT_EQ(plain.find('\r'), std::string::npos) << plain;
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 2) << plain;
    EXPECT_TRUE(readFile(folder.file("t.txt")) == readFile(folder.file("l.txt")));
}

// Every verb that prints a table prints it on a terminal, and CSV into a pipe
// or a file unless --format says otherwise.
TEST(ResultsProcess, TablesOnATerminalAndCsvOtherwiseForEveryVerb) {
    if (!onPath("script")) FAIL() << "script (bsdutils) is not installed";
    TempFolder folder;
    ASSERT_EQ(shell(folder,
                    TOLVANE + " --seed 3 --attempts 2000 --stages 2 --report r.txt && " + TOLVANE +
                        " sweep --quiet --stages 2 --seeds 0-3 --attempts 500 --out s.jsonl")
                  .status,
              0);
    const auto withoutReturns = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    };
    for (const std::string verb :
         {"summary r.txt", "sweep-summary s.jsonl", "evaluate r.txt", "export r.txt"}) {
        SCOPED_TRACE(verb);
        const std::string command = TOLVANE + " " + verb;
        const Shell piped = shell(folder, command);
        const Shell csv = shell(folder, command + " --format csv");
        const Shell table = shell(folder, command + " --format table");
        const Shell terminal = shell(folder, "script -qfec " + quoted(command) + " /dev/null");
        ASSERT_EQ(piped.status, 0) << piped.err;
        ASSERT_EQ(terminal.status, 0) << terminal.out;
        EXPECT_EQ(piped.out, csv.out);
        EXPECT_NE(csv.out, table.out);
        EXPECT_EQ(withoutReturns(terminal.out), withoutReturns(table.out));
        // A file named by -o gets CSV, even from a terminal.
        ASSERT_EQ(
            shell(folder, "script -qfec " + quoted(command + " -o out.csv") + " /dev/null").status,
            0);
        EXPECT_EQ(readFile(folder.file("out.csv")), csv.out);
    }
}

TEST(ResultsProcess, AKilledRunLeavesALogOfWholeLinesAndAReportThatAudits) {
    if (!onPath("/usr/bin/python3"))
        FAIL() << "python3 is not installed (scripts/install-deps --test installs it)";
    TempFolder folder;
    std::mt19937 random(20261220);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "killed" + std::to_string(round);
        const std::string report = folder.file(name + ".txt");
        const std::string log = folder.file(name + ".jsonl");
        const pid_t child =
            tolvane_test::startTolvane({"--seed", std::to_string(round), "--report", report,
                                        "--log", log, "--jobs", round % 2 == 0 ? "1" : "3"},
                                       folder.file("err.txt"));
        // From the log's first line and the report's header on, once the log
        // has grown by a random length (the log grows with every text the
        // report gets, and with --jobs 3 the report in bursts).
        ASSERT_TRUE(tolvane_test::waitUntil(
            [&] { return !readFile(log).empty() && !readFile(report).empty(); }));
        const std::size_t target = readFile(log).size() + random() % 20000;
        int status = 0;
        bool ended = false;
        ASSERT_TRUE(tolvane_test::waitUntil([&] {
            ended = ended || ::waitpid(child, &status, WNOHANG) == child;
            return ended || readFile(log).size() >= target;
        }));
        if (!ended) {
            ::kill(child, SIGKILL);
            tolvane_test::waitForChild(child);
        }
        tolvane_test::waitForWriters(log);
        tolvane_test::waitForWriters(report);
        const Shell lines = shell(folder, CHECK + " whole-lines " + quoted(log));
        EXPECT_EQ(lines.status, 0) << lines.out;
        const Shell audit = shell(folder, TOLVANE + " audit " + quoted(report));
        EXPECT_EQ(audit.status, 0) << audit.out << audit.err;
    }
}

TEST(ResultsProcess, AStoppedRunEndsItsLogWithTheStop) {
    if (!onPath("/usr/bin/python3"))
        FAIL() << "python3 is not installed (scripts/install-deps --test installs it)";
    TempFolder folder;
    const std::string log = folder.file("stopped.jsonl");
    const pid_t child = tolvane_test::startTolvane(
        {"--seed", "4", "--report", folder.file("stopped.txt"), "--log", log},
        folder.file("err.txt"));
    for (int wait = 0; wait < 5000 && readFile(log).find("improvement") == std::string::npos;
         ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGINT);
    const tolvane_test::ChildEnd end = tolvane_test::waitForChild(child);
    EXPECT_TRUE(end.exitedWith(128 + SIGINT));
    const Shell lines = shell(folder, CHECK + " whole-lines stopped.jsonl");
    EXPECT_EQ(lines.status, 0) << lines.out;
    const std::string text = readFile(log);
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_EQ(last.rfind("{\"record\":\"run_end\",\"format_version\":1,", 0), 0u) << last;
    EXPECT_NE(last.find("\"status\":\"stopped\",\"reason\":\"stopped by SIGINT at stage "),
              std::string::npos)
        << last;
    EXPECT_NE(last.find("\"signal\":2,"), std::string::npos) << last;
    // The report holds whole entries up to the stop.
    EXPECT_EQ(shell(folder, TOLVANE + " audit stopped.txt").status, 0);
}

TEST(ResultsProcess, BadInputToEveryVerbIsOneLineAndNoVerbWritesTheReport) {
    TempFolder folder;
    ASSERT_EQ(shell(folder, TOLVANE + " --seed 3 --attempts 2000 --stages 2").status, 0);
    const std::string report = readFile(folder.file("Simular.txt"));
    writeFile(folder.file("binary.bin"), std::string("\x7F"
                                                     "ELF\x00\x01\x02\n\xFF",
                                                     9));
    writeFile(folder.file("cut.txt"), report.substr(0, 100));
    writeFile(folder.file("empty.txt"), "");
    ASSERT_EQ(::mkdir(folder.file("dir").c_str(), 0755), 0);

    const std::vector<std::string> verbs = {"audit", "summary", "export", "export --format jsonl",
                                            "plot -o out.svg"};
    const std::vector<std::string> inputs = {"missing.txt", "dir", "binary.bin", "cut.txt",
                                             "empty.txt"};
    for (const std::string& verb : verbs) {
        for (const std::string& input : inputs) {
            SCOPED_TRACE(verb + " " + input);
            const Shell s = shell(folder, TOLVANE + " " + verb + " " + input);
            // A file that does not exist is an I/O failure; the others are no reports.
            EXPECT_EQ(s.status, input == "missing.txt" ? 1 : 2);
            EXPECT_EQ(s.out, "");
            const std::string name = verb.substr(0, verb.find(' '));
            EXPECT_EQ(s.err.rfind("tolvane: " + name + ": " + input, 0), 0u) << s.err;
            EXPECT_EQ(s.err.find('\n'), s.err.size() - 1) << s.err;
        }
        // Usage errors of the verb itself.
        for (const std::string& usage : {std::string(""), std::string(" Simular.txt --bogus")}) {
            const Shell s = shell(folder, TOLVANE + " " + verb + usage);
            EXPECT_EQ(s.status, 2) << verb << usage;
            EXPECT_EQ(s.err.find('\n'), s.err.size() - 1) << s.err;
        }
    }
    // The verbs read the report and never write it, also when asked to.
    for (const std::string& command :
         {std::string("export Simular.txt -o Simular.txt"),
          std::string("plot Simular.txt -o Simular.txt"),
          std::string("summary Simular.txt --run 2"), std::string("summary Simular.txt --run x"),
          std::string("plot Simular.txt --run 0 -o x.svg"),
          std::string("plot Simular.txt --run 3 -o x.svg")}) {
        const Shell s = shell(folder, TOLVANE + " " + command);
        EXPECT_EQ(s.status, 2) << command;
        EXPECT_EQ(s.err.find('\n'), s.err.size() - 1) << s.err;
    }
    for (const std::string& command :
         {std::string("audit Simular.txt"), std::string("summary Simular.txt"),
          std::string("export Simular.txt"), std::string("plot Simular.txt -o p.svg")})
        EXPECT_EQ(shell(folder, TOLVANE + " " + command).status, 0) << command;
    EXPECT_TRUE(readFile(folder.file("Simular.txt")) == report);
    // An output that cannot be written is status 1.
    const Shell unwritable = shell(folder, TOLVANE + " export Simular.txt -o binary.bin/x.csv");
    EXPECT_EQ(unwritable.status, 1) << unwritable.err;
}

// Control characters that a report holds (a terminal's escape sequences, in
// a series or in a listing) are shown escaped by summary and simplify, and
// those of its name by export's table, never passed to the terminal.
TEST(ResultsProcess, ControlCharactersOfAReportAreShownEscaped) {
    TempFolder folder;
    ASSERT_EQ(shell(folder, TOLVANE + " --seed 3 --attempts 2000 --stages 2").status, 0);
    const std::string report = readFile(folder.file("Simular.txt"));
    struct Case {
        std::string name, from, to, shown;
    };
    const std::vector<Case> cases{
        {"series", "Serie Entrada: 1,2,3", "Serie Entrada: 1,2\x1b[2J,3", "\\x1b[2J"},
        {"C1 in the series", "Serie Entrada: 1,2,3",
         "Serie Entrada: 1,2\x9b"
         "2J,3",
         "\\x9b"},
        {"listing", "return Y;\n}", "return Y;\x1b]0;title\x07\n}", "\\x1b]0;title\\x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = report;
        for (std::size_t at = changed.find(c.from); at != std::string::npos;
             at = changed.find(c.from, at + c.to.size()))
            changed.replace(at, c.from.size(), c.to);
        ASSERT_NE(changed, report);
        writeFile(folder.file("changed.txt"), changed);
        for (const std::string& verb : {std::string("summary"), std::string("simplify")}) {
            SCOPED_TRACE(verb);
            const Shell s = shell(folder, TOLVANE + " " + verb + " changed.txt" +
                                              (verb == "summary" ? " --format table" : ""));
            const std::string all = s.out + s.err;
            EXPECT_EQ(all.find_first_of("\x1b\x07"), std::string::npos) << all;
            EXPECT_EQ(all.find("\xc2\x9b"), std::string::npos) << all;
            if (verb == "summary") {
                EXPECT_NE(s.out.find(c.shown), std::string::npos) << s.out;
            }
        }
    }
    // The report's own name, in export's table.
    writeFile(folder.file("a\x1b[2Jb.txt"), report);
    const Shell table = shell(folder, TOLVANE + " export 'a\x1b[2Jb.txt' --format table");
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("a\\x1b[2Jb.txt    1"), std::string::npos) << table.out;
}

// A hand-made report whose header gives the largest step limit and whose
// program loops for ever: audit, summary and evaluate end the loop where it
// repeats a state, as the run's own scoring does, with the results of a run
// to the limit, instead of taking 2^31 steps per input.
TEST(ResultsProcess, ALoopUnderTheLargestStepLimitIsCheckedAsTheRunWouldBe) {
    TempFolder folder;
    ASSERT_EQ(shell(folder, TOLVANE + " --seed 3 --attempts 2000 --stages 2").status, 0);
    std::string report = readFile(folder.file("Simular.txt"));
    // The first entry of seed 3, its jump turned into one that is always
    // taken: X is 1 after every pass. The report then ends after it.
    const std::string jump = "2: if( X = 7+6-X ) goto 1;";
    const std::size_t at = report.find(jump);
    ASSERT_NE(at, std::string::npos);
    report.replace(at, jump.size(), "2: if( X ! 7+6-X ) goto 1;");
    report.erase(report.find("=======", at));
    const std::string limit = "CPU: 130\n";
    ASSERT_NE(report.find(limit), std::string::npos);
    report.replace(report.find(limit), limit.size(), "CPU: 2147483647\n");
    writeFile(folder.file("loop.txt"), report);

    const Shell audit = shell(folder, TOLVANE + " audit loop.txt");
    EXPECT_EQ(audit.status, 1) << audit.err;
    EXPECT_NE(audit.out.find("score 91.000000 in the report, 129999984.000000 re-scored"),
              std::string::npos)
        << audit.out;
    EXPECT_EQ(shell(folder, TOLVANE + " summary loop.txt").status, 0);
    const Shell evaluate = shell(folder, TOLVANE + " evaluate loop.txt --format csv");
    EXPECT_EQ(evaluate.status, 0) << evaluate.err;
    EXPECT_NE(evaluate.out.find("13,9999999,2147483647,step_limit,"), std::string::npos)
        << evaluate.out;
}

TEST(ResultsProcess, AuditExitsOneForAChangedReportAndNamesItsLine) {
    TempFolder folder;
    ASSERT_EQ(shell(folder, TOLVANE + " --seed 3 --attempts 2000 --stages 2").status, 0);
    std::string report = readFile(folder.file("Simular.txt"));
    const std::size_t score = report.find("Aproximaci");
    const std::size_t digit = report.find('.', score) - 1;
    report[digit] = report[digit] == '1' ? '2' : '1';
    writeFile(folder.file("changed.txt"), report);
    const Shell audit = shell(folder, TOLVANE + " audit changed.txt Simular.txt");
    EXPECT_EQ(audit.status, 1);
    EXPECT_EQ(audit.out.rfind("changed.txt:20: score ", 0), 0u) << audit.out;
    EXPECT_NE(audit.out.find("\n2 reports, 2 runs, "), std::string::npos) << audit.out;
    EXPECT_NE(audit.out.find(", 1 mismatch\n"), std::string::npos) << audit.out;
}

// The replay's finding quotes the report's Latin-1 line: escaped, so that the
// table, CSV and JSON Lines all hold valid text (ASCII here), with the byte
// shown as every message shows it.
TEST(ResultsProcess, AReplayFindingQuotesTheReportAsValidTextInEveryFormat) {
    TempFolder folder;
    ASSERT_EQ(shell(folder, TOLVANE + " --seed 3 --attempts 2000 --stages 2 --log r.jsonl").status,
              0);
    std::string report = readFile(folder.file("Simular.txt"));
    const std::size_t digit = report.find('.', report.find("Aproximaci")) - 1;
    report[digit] = report[digit] == '1' ? '2' : '1';
    writeFile(folder.file("Simular.txt"), report);
    // What the message shows, in each format's own quoting.
    const std::pair<const char*, const char*> formats[] = {
        {"table", "Aproximaci\\xf3n: ["},
        {"csv", "Aproximaci\\xf3n: ["},
        {"jsonl", "Aproximaci\\\\xf3n: ["},
    };
    for (const auto& [format, shown] : formats) {
        SCOPED_TRACE(format);
        const Shell audit =
            shell(folder, TOLVANE + " audit Simular.txt --log r.jsonl --format " + format);
        EXPECT_EQ(audit.status, 1) << audit.err;
        EXPECT_NE(audit.out.find(shown), std::string::npos) << audit.out;
        EXPECT_TRUE(std::all_of(audit.out.begin(), audit.out.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) << audit.out;
    }
}

TEST(ResultsProcess, ALogOfAnotherFormatVersionIsRefused) {
    TempFolder folder;
    ASSERT_EQ(shell(folder, TOLVANE + " --seed 3 --attempts 500 --stages 1 --log r.jsonl").status,
              0);
    std::string log = readFile(folder.file("r.jsonl"));
    const std::string one = "\"format_version\":1";
    log.replace(log.find(one), one.size(), "\"format_version\":2");
    writeFile(folder.file("r.jsonl"), log);
    const Shell audit = shell(folder, TOLVANE + " audit Simular.txt --log r.jsonl");
    EXPECT_EQ(audit.status, 2);
    EXPECT_EQ(audit.err, "tolvane: audit: r.jsonl: line 1: format_version 2, where this tolvane "
                         "reads version 1 only\n");
}

} // namespace
} // namespace tolvane
