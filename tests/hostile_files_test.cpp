// Files and outputs as a hostile user would hand them over: valid JSON of the
// wrong shape, outputs shared between runs or with their own inputs, FIFOs,
// locks held by others.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_folder.hpp"

namespace {

using tolvane_test::ChildEnd;
using tolvane_test::Outcome;
using tolvane_test::readFile;
using tolvane_test::runTolvane;
using tolvane_test::runTolvaneIn;
using tolvane_test::splitLines;
using tolvane_test::startTolvane;
using tolvane_test::TempFolder;
using tolvane_test::waitForChild;
using tolvane_test::waitForSize;
using tolvane_test::writeFile;
using Json = nlohmann::ordered_json;

const std::vector<std::string> SMALL_SWEEP{"sweep", "--seeds",  "0-1", "--attempts",
                                           "50",    "--stages", "1",   "--quiet"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// One line on stderr, with every piece of `said` in it.
void expectOneLineSaying(const Outcome& outcome, const std::vector<std::string>& said) {
    EXPECT_EQ(splitLines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("tolvane: ", 0), 0u) << outcome.err;
    for (const std::string& piece : said)
        EXPECT_NE(outcome.err.find(piece), std::string::npos)
            << "'" << piece << "' in " << outcome.err;
}

// Valid JSON whose fields have the wrong kind, are missing or hold values no
// run takes (the settings record is checked as the command line checks its
// options), given to every verb that reads a sweep's results: one line naming
// the file, line and field, status 2, and the file untouched.
TEST(HostileFiles, SweepFilesOfTheWrongShapeAreRefusedNamingLineAndField) {
    TempFolder folder;
    ASSERT_EQ(runTolvaneIn(folder.path(),
                           with(SMALL_SWEEP, {"--out", "whole.jsonl", "--reports", "reps"}))
                  .status,
              0);
    // The settings record beside the results as line 0, then the records.
    std::vector<std::string> lines = splitLines(readFile(folder.file("whole.sweep.json")));
    ASSERT_EQ(lines.size(), 1u);
    for (const std::string& line : splitLines(readFile(folder.file("whole.jsonl"))))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);

    struct Case {
        const char* what;
        std::size_t line; // from 0
        std::function<void(Json&)> change;
        const char* field;
    };
    const Case cases[] = {
        {"record is a number", 1, [](Json& r) { r["record"] = 5; }, "'record'"},
        {"seeds is a number", 0, [](Json& r) { r["seeds"] = 5; }, "'seeds'"},
        {"shard is null", 0, [](Json& r) { r["shard"] = nullptr; }, "'shard'"},
        {"shard is a list", 0,
         [](Json& r) {
             r["shard"] = Json::array({0, 1});
         },
         "'shard'"},
        {"inputs missing", 0, [](Json& r) { r["settings"].erase("inputs"); }, "'settings.inputs'"},
        {"generation a text", 0, [](Json& r) { r["settings"]["generation"] = "x"; },
         "'settings.generation'"},
        {"a share a text", 0, [](Json& r) { r["settings"]["generation"]["if_share"] = "1"; },
         "'settings.generation.if_share'"},
        {"version missing", 0, [](Json& r) { r.erase("version"); }, "'version'"},
        {"record of the first line a list", 0, [](Json& r) { r["record"] = Json::array(); },
         "'record'"},
        {"a negative step limit", 0, [](Json& r) { r["settings"]["step_limit"] = -5; },
         "'settings.step_limit' is -5"},
        {"a step limit of 2^40", 0,
         [](Json& r) { r["settings"]["step_limit"] = std::int64_t{1} << 40; },
         "'settings.step_limit' is 1099511627776"},
        {"a step limit of 2^64-1", 0,
         [](Json& r) { r["settings"]["step_limit"] = ~std::uint64_t{0}; },
         "'settings.step_limit' is 18446744073709551615"},
        {"attempts of 0", 0, [](Json& r) { r["settings"]["attempts"] = 0; },
         "'settings.attempts' is 0"},
        {"13 stages", 0, [](Json& r) { r["settings"]["stages"] = 13; }, "'settings.stages' is 13"},
        {"a series that is no series", 0, [](Json& r) { r["settings"]["inputs"] = "1,x,"; },
         "'settings.inputs'"},
        {"series of other lengths", 0, [](Json& r) { r["settings"]["outputs"] = "1,2,"; },
         "'settings.inputs' and 'settings.outputs'"},
        {"a negative share", 0, [](Json& r) { r["settings"]["generation"]["if_share"] = -1; },
         "'settings.generation.if_share' is -1"},
        {"an expression length of 100000", 0,
         [](Json& r) { r["settings"]["generation"]["expression_length"] = 100000; },
         "expression_length=100000"},
        {"a negative stop score", 0, [](Json& r) { r["settings"]["stop_at"] = -1; },
         "'settings.stop_at' is -1"},
        {"seeds that are no list", 0, [](Json& r) { r["seeds"] = "banana"; }, "'seeds'"},
        {"shard 7 of 3", 0, [](Json& r) { r["shard"] = "7/3"; }, "'shard'"},
        {"a newer format", 0, [](Json& r) { r["format_version"] = 99; }, "'format_version' is 99"},
        {"a seed outside the sweep's", 1, [](Json& r) { r["seed"] = 99; },
         "seed 99 is not one of the sweep's seeds (0-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> changed = lines;
        Json record = Json::parse(changed[c.line]);
        c.change(record);
        changed[c.line] = record.dump();
        std::string text;
        for (std::size_t i = 1; i < changed.size(); ++i)
            text += changed[i] + "\n";
        writeFile(folder.file("bad.sweep.json"), changed[0] + "\n");
        writeFile(folder.file("bad.jsonl"), text);
        const std::string where =
            c.line == 0 ? std::string("bad.sweep.json") : "line " + std::to_string(c.line);
        const std::vector<std::vector<std::string>> verbs = {
            {"sweep-summary", "bad.jsonl"},
            {"plot", "--sweep", "bad.jsonl", "-o", "plot.svg"},
            {"sweep-report", "bad.jsonl", "-o", "page.html"},
            {"evaluate", "bad.jsonl"},
            {"export", "bad.jsonl", "--format", "c"},
            {"audit", "reps/seed-0.txt", "--sweep", "bad.jsonl"},
            with(SMALL_SWEEP, {"--out", "bad.jsonl", "--resume"}),
        };
        for (const auto& arguments : verbs) {
            SCOPED_TRACE(arguments[0]);
            const Outcome outcome = runTolvaneIn(folder.path(), arguments);
            EXPECT_EQ(outcome.status, 2) << outcome.err;
            expectOneLineSaying(outcome, {"bad.jsonl", where, c.field});
            EXPECT_EQ(readFile(folder.file("bad.jsonl")), text);
        }
    }
}

// Every (seed, stage) record of a results file, counted.
std::map<std::pair<std::uint32_t, int>, int> stageRecords(const std::string& results) {
    std::map<std::pair<std::uint32_t, int>, int> found;
    for (const std::string& line : splitLines(results)) {
        const Json record = Json::parse(line);
        if (record["record"] == "stage") ++found[{record["seed"], record["stage"]}];
    }
    return found;
}

// Waits until `path` holds `text`; false after 30 s.
bool waitForText(const std::string& path, const std::string& text) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A second sweep on a results file another sweep is writing, or a second run
// on another's log, is refused at once; the first goes on alone and every
// seed is in the file once.
TEST(HostileFiles, ASecondRunOnAFileAnotherIsWritingIsRefusedAtOnce) {
    TempFolder folder;
    const std::string out = folder.file("out.jsonl");
    // Under the sanitizers a tenth of the seeds: the resume of 400 took minutes there.
    const int seeds = tolvane_test::UNDER_SANITIZERS ? 40 : 400;
    const std::vector<std::string> sweep{"sweep",      "--seeds", "0-" + std::to_string(seeds - 1),
                                         "--attempts", "20000",   "--stages",
                                         "2",          "--quiet", "--out",
                                         out};
    const std::string firstErr = folder.file("first.txt");
    const pid_t first = startTolvane(sweep, firstErr);
    ASSERT_TRUE(waitForText(out, "\"record\":\"stage\""));
    // Held stopped, the first sweep keeps its lock however fast it would
    // otherwise end: each refused run below waits a second for the lock first.
    ::kill(first, SIGSTOP);
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "--resume" : "a new sweep");
        const Outcome second =
            runTolvaneIn(folder.path(), resume ? with(sweep, {"--resume"}) : sweep);
        EXPECT_EQ(second.status, 2) << second.err;
        expectOneLineSaying(second, {"out.jsonl", "another run is writing it"});
    }
    ::kill(first, SIGTERM);
    ::kill(first, SIGCONT);
    const ChildEnd end = waitForChild(first);
    ASSERT_TRUE(end.exitedWith(0) || end.exitedWith(128 + SIGTERM)) << readFile(firstErr);
    ASSERT_EQ(runTolvaneIn(folder.path(), with(sweep, {"--resume", "--jobs", "6"})).status, 0);
    const auto all = stageRecords(readFile(out));
    EXPECT_EQ(all.size(), 2u * seeds);
    for (const auto& [stage, count] : all)
        EXPECT_EQ(count, 1) << "seed " << stage.first << " stage " << stage.second;

    // Two sweeps started together on a new file: one runs, the other is
    // refused, or, when the first ended within its second of grace, resumes
    // a complete file. Never a seed twice.
    const std::string together = folder.file("together.jsonl");
    const int smallSeeds = seeds / 2;
    const std::vector<std::string> small{
        "sweep",      "--seeds", "0-" + std::to_string(smallSeeds - 1),
        "--attempts", "20000",   "--stages",
        "1",          "--quiet", "--out",
        together,     "--resume"};
    const std::vector<ChildEnd> ends = tolvane_test::runTolvaneTogether(
        {small, small}, {folder.file("a.err"), folder.file("b.err")});
    const int statuses = ends[0].status() + ends[1].status();
    EXPECT_TRUE(statuses == 2 || statuses == 0)
        << readFile(folder.file("a.err")) << readFile(folder.file("b.err"));
    EXPECT_TRUE(ends[0].exitedWith(0) || ends[1].exitedWith(0));
    const auto records = stageRecords(readFile(together));
    EXPECT_EQ(records.size(), static_cast<std::size_t>(smallSeeds));
    for (const auto& [stage, count] : records)
        EXPECT_EQ(count, 1) << "seed " << stage.first;

    // Runs of the experiment sharing one log.
    const std::string log = folder.file("run.jsonl");
    const pid_t run = startTolvane(
        {"--seed", "1", "--attempts", "5000000", "--report", folder.file("a.txt"), "--log", log},
        "/dev/null");
    ASSERT_TRUE(waitForText(log, "\"stage_start\""));
    const Outcome second = runTolvaneIn(
        folder.path(), {"--seed", "2", "--report", folder.file("b.txt"), "--log", log});
    EXPECT_EQ(second.status, 1) << second.err;
    expectOneLineSaying(second, {"run.jsonl", "another run is writing it"});
    EXPECT_FALSE(std::filesystem::exists(folder.file("b.txt")));
    ::kill(run, SIGTERM);
    EXPECT_TRUE(waitForChild(run).exitedWith(128 + SIGTERM));
    std::size_t starts = 0;
    for (const std::string& line : splitLines(readFile(log)))
        starts += Json::parse(line)["record"] == "run_start" ? 1 : 0;
    EXPECT_EQ(starts, 1u);
}

// An output that is one of the run's other outputs, by its name or through a
// link, is refused before anything is written.
TEST(HostileFiles, AnOutputThatIsAnotherOutputOfTheRunIsRefused) {
    TempFolder folder;
    const std::filesystem::path dir = folder.path();
    writeFile(dir / "old.txt", "keep\n");
    std::filesystem::create_symlink("old.txt", dir / "link-to-old");
    std::filesystem::create_hard_link(dir / "old.txt", dir / "hard-to-old");
    std::filesystem::create_symlink("new.txt", dir / "link-to-new"); // dangling
    std::filesystem::create_directory(dir / "reports");
    std::filesystem::create_symlink("reports/seed-3.txt", dir / "link-to-seed-3");
    writeFile(dir / "reports" / "seed-4.txt", "");
    std::filesystem::create_hard_link(dir / "reports" / "seed-4.txt", dir / "hard-to-seed-4");
    const std::vector<std::string> run{"--seed", "1", "--attempts", "100", "--stages", "1"};
    const std::vector<std::string> sweep{"sweep",    "--seeds", "0-5",     "--attempts", "100",
                                         "--stages", "1",       "--quiet", "--reports",  "reports"};
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {with(run, {"--report", "old.txt", "--log", "old.txt"}), {"--log", "'old.txt'"}},
        {with(run, {"--report", "old.txt", "--log", "./link-to-old"}), {"--log"}},
        {with(run, {"--report", "old.txt", "--log", "hard-to-old"}), {"--log"}},
        {with(run, {"--report", "new.txt", "--log", "link-to-new"}), {"--log"}},
        {with(run, {"--report", "../" + dir.filename().string() + "/new.txt", "--log", "new.txt"}),
         {"--log"}},
        {with(sweep, {"--out", "reports/seed-2.txt"}), {"--out", "seed 2"}},
        {with(sweep, {"--out", "reports/../reports/seed-5.txt"}), {"--out", "seed 5"}},
        {with(sweep, {"--out", "link-to-seed-3"}), {"--out", "seed 3"}},
        {with(sweep, {"--out", "hard-to-seed-4"}), {"--out", "seed 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[c.arguments.size() - 1]);
        const Outcome outcome = runTolvaneIn(dir, c.arguments);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        expectOneLineSaying(outcome, c.said);
        EXPECT_EQ(readFile(dir / "old.txt"), "keep\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "reports"),
                                std::filesystem::directory_iterator()),
                  1);
    }
    // A report of a seed outside the sweep's list is no clash.
    const std::vector<std::string> fewer{"sweep",     "--seeds",  "0-2",   "--attempts",
                                         "100",       "--stages", "1",     "--quiet",
                                         "--reports", "reports",  "--out", "reports/seed-9.txt"};
    EXPECT_EQ(runTolvaneIn(dir, fewer).status, 0);
}

// Every file under `dir` and its bytes.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path());
    return files;
}

// An output never replaces nor appends to a file its command reads, the
// secondary inputs too (a settings record beside results, a run log), nor
// to a finished sweep's files: refused, status 2, every file as it was.
TEST(HostileFiles, AnOutputNeverReplacesOrAppendsToTheCommandsInputs) {
    TempFolder folder;
    const std::filesystem::path dir = folder.path();
    ASSERT_EQ(runTolvaneIn(dir, {"sweep", "--seeds", "0-1", "--attempts", "100", "--stages", "1",
                                 "--quiet", "--out", "s.jsonl", "--log", "sl.jsonl", "--reports",
                                 "reports"})
                  .status,
              0);
    ASSERT_EQ(runTolvaneIn(dir, {"--seed", "3", "--attempts", "100", "--stages", "1", "--report",
                                 "r.txt", "--log", "r.jsonl"})
                  .status,
              0);
    std::filesystem::create_symlink("s.sweep.json", dir / "link-to-settings");
    std::filesystem::create_hard_link(dir / "r.jsonl", dir / "hard-to-log");
    const std::vector<std::string> run{"--seed", "1", "--attempts", "100", "--stages", "1"};
    const std::vector<std::string> sweep{"sweep", "--seeds",  "7", "--attempts",
                                         "100",   "--stages", "1", "--quiet"};
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> said;
    };
    const std::vector<std::string> readBy{"is read by this command"};
    const Case cases[] = {
        {{"sweep-report", "s.jsonl", "-o", "s.sweep.json"}, readBy},
        {{"sweep-summary", "s.jsonl", "-o", "s.sweep.json"}, readBy},
        {{"sweep-summary", "s.jsonl", "-o", "link-to-settings"}, readBy},
        {{"sweep-summary", "s.jsonl", "-o", "gone/../s.sweep.json"}, readBy},
        {{"plot", "--sweep", "s.jsonl", "-o", "s.sweep.json"}, readBy},
        {{"evaluate", "s.jsonl", "-o", "s.sweep.json"}, readBy},
        {{"simplify", "s.jsonl", "-o", "s.sweep.json"}, readBy},
        {{"export", "s.jsonl", "--format", "c", "-o", "s.sweep.json"}, readBy},
        {{"audit", "reports/seed-0.txt", "--sweep", "s.jsonl", "-o", "s.sweep.json"}, readBy},
        {{"export", "r.txt", "--log", "r.jsonl", "-o", "r.jsonl"}, readBy},
        {{"export", "r.txt", "--log", "r.jsonl", "-o", "hard-to-log"}, readBy},
        {{"summary", "r.txt", "--log", "r.jsonl", "-o", "r.jsonl"}, readBy},
        {{"audit", "r.txt", "--log", "r.jsonl", "-o", "r.jsonl"}, readBy},
        {with(run, {"--report", "s.sweep.json"}), {"--report", "settings record"}},
        {with(run, {"--report", "s.jsonl"}), {"--report", "results of a sweep"}},
        {with(run, {"--report", "r.jsonl"}), {"--report", "a run log"}},
        {with(run, {"--report", "new.txt", "--log", "s.jsonl"}), {"--log", "results of a sweep"}},
        {with(run, {"--report", "new.txt", "--log", "sl.jsonl"}), {"--log", "a sweep's log"}},
        {with(run, {"--report", "new.txt", "--log", "link-to-settings"}),
         {"--log", "settings record"}},
        {with(sweep, {"--out", "new.jsonl", "--log", "s.jsonl"}), {"--log", "results of a sweep"}},
        {with(sweep, {"--out", "new.jsonl", "--log", "r.jsonl"}), {"--log", "a run log"}},
        {with(sweep, {"--out", "new.jsonl", "--log", "new.jsonl"}), {"--log", "of its own"}},
        {with(sweep, {"--out", "new.jsonl", "--log", "new.sweep.json"}), {"--log", "of its own"}},
    };
    const std::map<std::string, std::string> before = filesUnder(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " ... " + c.arguments.back());
        const Outcome outcome = runTolvaneIn(dir, c.arguments);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        expectOneLineSaying(outcome, c.said);
        EXPECT_TRUE(filesUnder(dir) == before);
        EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
    }
    // Each file still takes what is its own kind: a second run's report and
    // log, the sweep's resume with its log.
    EXPECT_EQ(runTolvaneIn(dir, with(run, {"--report", "r.txt", "--log", "r.jsonl"})).status, 0);
    EXPECT_EQ(runTolvaneIn(dir, {"sweep", "--seeds", "0-1", "--attempts", "100", "--stages", "1",
                                 "--quiet", "--out", "s.jsonl", "--log", "sl.jsonl", "--reports",
                                 "reports", "--resume"})
                  .status,
              0);
    EXPECT_EQ(runTolvaneIn(dir, {"sweep-summary", "s.jsonl"}).status, 0);
}

// SVG and HTML stay UTF-8 that strict parsers take whatever bytes a results
// file's name holds: malformed UTF-8, characters that markup may not hold,
// Latin-1, markup, a name long enough to be wrapped.
TEST(HostileFiles, PicturesAndPagesAreWellFormedForAnyFileName) {
    TempFolder folder;
    const std::filesystem::path dir = folder.path();
    ASSERT_EQ(runTolvaneIn(dir, with(SMALL_SWEEP, {"--out", "whole.jsonl"})).status, 0);
    std::string longName;
    for (int i = 0; i < 110; ++i)
        longName += "\xC3\xA9"; // U+00E9, more than a line of the picture's subtitle
    const std::string names[] = {
        "over\xE0\x80\xBClong",
        "surrogate\xED\xA0\x80",
        "above\xF4\x90\x80\x80",
        "lead\xF5\xFF",
        "nonchar\xEF\xBF\xBE",
        "nonchar\xEF\xB7\x90",
        "c1\xC2\x85-\x85",
        "Simulaci\xF3n",
        "<b>&amp;'\"",
        "\x1b[31mred",
        longName,
    };
    std::vector<std::string> outputs;
    for (std::size_t k = 0; k < std::size(names); ++k) {
        SCOPED_TRACE(k);
        std::filesystem::copy_file(dir / "whole.jsonl", dir / (names[k] + ".jsonl"));
        std::filesystem::copy_file(dir / "whole.sweep.json", dir / (names[k] + ".sweep.json"));
        const std::string svg = "picture-" + std::to_string(k) + ".svg";
        const std::string page = "page-" + std::to_string(k) + ".html";
        EXPECT_EQ(runTolvaneIn(dir, {"plot", "--sweep", names[k] + ".jsonl", "-o", svg}).status, 0);
        EXPECT_EQ(runTolvaneIn(dir, {"sweep-report", names[k] + ".jsonl", "-o", page}).status, 0);
        outputs.push_back(svg);
        outputs.push_back(page);
    }
    std::string command = "cd '" + dir.string() +
                          "' && /usr/bin/python3 '" TOLVANE_SOURCE_DIR
                          "/tests/tools/check_results.py' markup-valid";
    for (const std::string& output : outputs)
        command += " " + output;
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(std::system(("cd '" + dir.string() + "' && xmllint --noout picture-*.svg").c_str()),
              0);
    // The long name is wrapped between its characters, none of it read as
    // Latin-1 bytes.
    const std::string svg =
        readFile(dir / ("picture-" + std::to_string(std::size(names) - 1) + ".svg"));
    EXPECT_EQ(svg.find("&#"), std::string::npos);
    EXPECT_NE(svg.find(longName.substr(0, 40)), std::string::npos);
}

// What a verb shows for a terminal holds no control byte but the line feed,
// however the names and texts of its inputs were made.
TEST(HostileFiles, NoControlByteOfAnInputReachesATerminal) {
    TempFolder folder;
    const std::filesystem::path dir = folder.path();
    const std::string name = "t\x1b[31m\xC2\x9B"
                             "2J.txt";
    ASSERT_EQ(
        runTolvaneIn(dir, {"--seed", "3", "--attempts", "300", "--stages", "1", "--report", name})
            .status,
        0);
    // An entry's score changed, so that the audit names a finding.
    std::string report = readFile(dir / name);
    const std::size_t score = report.find("Aproximaci");
    ASSERT_NE(score, std::string::npos);
    report[report.find('[', score) + 1] = '7';
    writeFile(dir / name, report);
    // A results file whose listing sets the window's title and clears the screen.
    ASSERT_EQ(runTolvaneIn(dir, with(SMALL_SWEEP, {"--out", "s.jsonl"})).status, 0);
    std::string results;
    for (const std::string& line : splitLines(readFile(dir / "s.jsonl"))) {
        Json record = Json::parse(line);
        std::string text = "\x1b]0;title\x07\x1b[2J";
        text += record["listing"][0].get<std::string>();
        record["listing"][0] = text;
        results += record.dump() + "\n";
    }
    writeFile(dir / "s.jsonl", results);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string shown; // escaped, in the output
    };
    const Case cases[] = {
        {{"evaluate", name, "--format", "table"}, 0, "Program: report t\\x1b[31m\\xc2\\x9b2J.txt"},
        {{"audit", name}, 1, "t\\x1b[31m\\xc2\\x9b2J.txt:"},
        {{"summary", name, "--format", "table"}, 0, "Best program"},
        {{"export", name, "--format", "table"}, 0, "t\\x1b[31m"},
        {{"sweep-summary", "s.jsonl", "--format", "table"}, 0, "1: \\x1b]0;title\\x07\\x1b[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const Outcome outcome = runTolvaneIn(dir, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.out.find(c.shown), std::string::npos) << outcome.out;
        for (std::size_t at = 0; at < outcome.out.size(); ++at) {
            const auto byte = static_cast<unsigned char>(outcome.out[at]);
            const bool c1 = byte == 0xC2 && at + 1 < outcome.out.size() &&
                            static_cast<unsigned char>(outcome.out[at + 1]) < 0xA0;
            EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F || c1)
                << "byte " << int(byte) << " at " << at;
        }
    }
}

// A FIFO's reader gets the whole report as one stream, as a file would hold it.
TEST(HostileFiles, AFifoIsKeptOpenForTheWholeRun) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> run{"--seed", "3", "--attempts", "3000", "--stages", "3"};
    ASSERT_TRUE(
        runTolvane(with(run, {"--report", folder.file("file.txt")}), "/dev/null").exitedWith(0));
    // Read as `cat` would: to the end of the stream, the first time no writer
    // has it open once it has given something.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string got;
    std::thread reader([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < giveUp) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            if (n == 0 && !got.empty()) break;
            if (n <= 0) {
                pollfd wait{fd, POLLIN, 0};
                (void)::poll(&wait, 1, 1);
            }
        }
        ::close(fd);
    });
    const std::string err = folder.file("err.txt");
    const ChildEnd end = runTolvane(with(run, {"--report", fifo}), err);
    reader.join();
    EXPECT_TRUE(end.exitedWith(0)) << readFile(err);
    EXPECT_EQ(got, readFile(folder.file("file.txt")));
}

// A sweep waiting for its results file's lock stops on a stop signal, as the
// experiment does, and writes nothing after the stop.
TEST(HostileFiles, ASweepWaitingForTheLockStopsOnASignal) {
    TempFolder folder;
    const std::string done = folder.file("done.jsonl");
    ASSERT_EQ(runTolvaneIn(folder.path(), with(SMALL_SWEEP, {"--out", done})).status, 0);
    const std::string fresh = folder.file("fresh.jsonl");
    writeFile(fresh, "");
    for (int signal : {SIGINT, SIGTERM}) {
        for (const std::string& out : {done, fresh}) {
            SCOPED_TRACE(out + " " + std::to_string(signal));
            const std::string before = readFile(out);
            const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            const std::string err =
                folder.file("err" + std::to_string(signal) + (out == done ? "d" : "f"));
            const std::vector<std::string> arguments{"sweep", "--seeds",  "0-3", "--attempts",
                                                     "50",    "--stages", "1",   "--out",
                                                     out,     "--resume"};
            const pid_t pid = startTolvane(arguments, err);
            EXPECT_TRUE(waitForText(err, "another process holds its lock"));
            ::kill(pid, signal);
            // The lock goes once the sweep has ended, or gave it 30 s to.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            int status = 0;
            pid_t ended = 0;
            while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ::close(fd);
            if (ended != pid) {
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            }
            ChildEnd end;
            if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
            EXPECT_TRUE(end.exitedWith(128 + signal)) << readFile(err);
            EXPECT_NE(readFile(err).find("stopped by SIG"), std::string::npos) << readFile(err);
            EXPECT_EQ(readFile(out), before);
        }
    }
}

// An export that cannot be written whole (here past a file-size limit)
// leaves the file it was to replace as it was, and no piece of itself.
TEST(HostileFiles, AnExportThatFailsLeavesTheOldFileWhole) {
    TempFolder folder;
    ASSERT_EQ(runTolvaneIn(folder.path(), {"--seed", "2", "--attempts", "3000", "--stages", "3",
                                           "--report", "report.txt"})
                  .status,
              0);
    writeFile(folder.file("rows.csv"), "the old rows\n");
    tolvane_test::Launch limited;
    limited.prepare = tolvane_test::limitFileSize(1000);
    const Outcome cut =
        runTolvaneIn(folder.path(), {"export", "report.txt", "-o", "rows.csv"}, limited);
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_EQ(splitLines(cut.err).size(), 1u) << cut.err;
    EXPECT_EQ(readFile(folder.file("rows.csv")), "the old rows\n");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u); // the report and the old rows
    EXPECT_EQ(runTolvaneIn(folder.path(), {"export", "report.txt", "-o", "rows.csv"}).status, 0);
    EXPECT_GT(readFile(folder.file("rows.csv")).size(), 1000u);
}

// A path with control characters in a failure message is escaped once, by
// the experiment and by the sweep alike, for each file they write.
TEST(HostileFiles, APathInAFailureIsEscapedOnce) {
    TempFolder folder;
    // A folder where the output should be: its open fails.
    std::filesystem::create_directories(folder.path() / "dir\n" / "x\x1b");
    const std::string path = "dir\n/x\x1b";
    const std::string shown = "dir\\n/x\\x1b";
    const std::vector<std::vector<std::string>> commands{
        {"--seed", "1", "--stages", "1", "--report", path},
        {"--seed", "1", "--stages", "1", "--report", "r.txt", "--log", path},
        with(SMALL_SWEEP, {"--out", path}),
        with(SMALL_SWEEP, {"--out", "s.jsonl", "--log", path}),
    };
    for (const std::vector<std::string>& arguments : commands) {
        SCOPED_TRACE(arguments[arguments.size() - 2]);
        const Outcome outcome = runTolvaneIn(folder.path(), arguments);
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        expectOneLineSaying(outcome, {"'" + shown + "'"});
        EXPECT_EQ(outcome.err.find("\\\\"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
    }
}

// A child whose address space is at most `bytes` (RLIMIT_AS).
tolvane_test::Launch withAddressSpace(rlim_t bytes) {
    tolvane_test::Launch limited;
    limited.prepare = [bytes] {
        const rlimit limit{bytes, bytes};
        return ::setrlimit(RLIMIT_AS, &limit) == 0;
    };
    return limited;
}

// The verbs that read reports hold one run at a time, not the file: under an
// address space of 20 MB they read a report three times larger, and give what
// the runs give one by one (or, where that is long to spell out, what they
// give with no limit).
TEST(HostileFiles, ReadingVerbsReadAReportLargerThanTheirMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    constexpr rlim_t LIMIT = 20'000'000;
    TempFolder folder;
    ASSERT_EQ(runTolvaneIn(folder.path(), {"--seed", "4", "--attempts", "20000", "--stages", "4",
                                           "--report", "one.txt"})
                  .status,
              0);
    const std::string one = readFile(folder.file("one.txt"));
    std::string many;
    int copies = 0;
    for (; many.size() < 3 * LIMIT; ++copies)
        many += one;
    writeFile(folder.file("many.txt"), many);
    many = std::string();
    const tolvane_test::Launch limited = withAddressSpace(LIMIT);

    // audit: every entry of every copy re-scored.
    const Outcome alone = runTolvaneIn(folder.path(), {"audit", "one.txt"});
    int entries = 0;
    ASSERT_EQ(std::sscanf(alone.out.c_str(), "1 run, %d entries", &entries), 1) << alone.out;
    const Outcome audit = runTolvaneIn(folder.path(), {"audit", "many.txt"}, limited);
    EXPECT_EQ(audit.status, 0) << audit.err;
    EXPECT_EQ(audit.out, std::to_string(copies) + " runs, " + std::to_string(copies * entries) +
                             " entries, " + std::to_string(copies * entries) +
                             " re-scored exactly\n");

    // summary: the rows of the one run, once per copy, numbered on.
    const Outcome rows = runTolvaneIn(folder.path(), {"summary", "--format", "csv", "one.txt"});
    const std::vector<std::string> oneRows = splitLines(rows.out);
    ASSERT_GT(oneRows.size(), 1u);
    std::string expected = oneRows[0] + "\n";
    for (int c = 1; c <= copies; ++c)
        for (std::size_t r = 1; r < oneRows.size(); ++r) {
            ASSERT_EQ(oneRows[r].rfind("one.txt,1,", 0), 0u) << oneRows[r];
            expected += "many.txt," + std::to_string(c) + "," + oneRows[r].substr(10) + "\n";
        }
    const Outcome summary =
        runTolvaneIn(folder.path(), {"summary", "--format", "csv", "many.txt"}, limited);
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summary.out, expected);

    // export: larger than the limit itself; the same bytes as with no limit.
    for (const char* format : {"csv", "table"}) {
        SCOPED_TRACE(format);
        const Outcome bounded =
            runTolvaneIn(folder.path(),
                         {"export", "--format", format, "-o", "bounded.txt", "many.txt"}, limited);
        EXPECT_EQ(bounded.status, 0) << bounded.err;
        ASSERT_EQ(runTolvaneIn(folder.path(),
                               {"export", "--format", format, "-o", "free.txt", "many.txt"})
                      .status,
                  0);
        const std::string free = readFile(folder.file("free.txt"));
        EXPECT_TRUE(readFile(folder.file("bounded.txt")) == free);
        // A header and a row per entry (a csv row holds its listing's lines).
        if (std::string(format) == "table") {
            EXPECT_EQ(splitLines(free).size(), 1u + static_cast<std::size_t>(copies * entries));
        }
    }

    // A program picked from the last run, as export --format c, evaluate and
    // simplify pick it.
    const std::vector<std::string> pick = {
        "export", "--format", "c", "--run", std::to_string(copies), "many.txt"};
    const Outcome picked = runTolvaneIn(folder.path(), pick, limited);
    EXPECT_EQ(picked.status, 0) << picked.err;
    const Outcome unbounded = runTolvaneIn(folder.path(), pick);
    ASSERT_EQ(unbounded.status, 0) << unbounded.err;
    EXPECT_EQ(picked.out, unbounded.out);
    EXPECT_NE(picked.out.find("run " + std::to_string(copies) + ","), std::string::npos)
        << picked.out.substr(0, 400);
}

// A report that stops being one far into the file, after more output than a
// verb keeps in memory: the verb reads it run by run, yet writes nothing, on
// standard output or over its -o file, and leaves no temporary file.
TEST(HostileFiles, AReportRefusedLateLeavesNoOutput) {
    TempFolder folder;
    ASSERT_EQ(runTolvaneIn(folder.path(), {"--seed", "4", "--attempts", "20000", "--stages", "4",
                                           "--report", "one.txt"})
                  .status,
              0);
    const std::string one = readFile(folder.file("one.txt"));
    // Many times what any output buffer holds; under the sanitizers a fifth
    // of the release build's size, which there took minutes to read six times.
    const std::size_t lateSize = tolvane_test::UNDER_SANITIZERS ? 600'000 : 3'000'000;
    std::string late;
    while (late.size() < lateSize)
        late += one;
    const auto lines = std::count(late.begin(), late.end(), '\n');
    writeFile(folder.file("late.txt"), late + "not a line of a report\n");
    const std::string refused = "late.txt:" + std::to_string(lines + 1) + ": not a report";
    for (const std::vector<std::string>& verb : {std::vector<std::string>{"summary"},
                                                 {"summary", "--format", "jsonl"},
                                                 {"audit"},
                                                 {"export", "--format", "csv"},
                                                 {"export", "--format", "table"},
                                                 {"plot"}}) {
        SCOPED_TRACE(verb[0] + " " + (verb.size() > 1 ? verb[2] : ""));
        // The good report first: its output is made before the late one
        // fails. (plot writes only to a file.)
        if (verb[0] != "plot") {
            const Outcome shown = runTolvaneIn(folder.path(), with(verb, {"one.txt", "late.txt"}));
            EXPECT_EQ(shown.status, 2);
            EXPECT_EQ(shown.out, "");
            expectOneLineSaying(shown, {refused});
        }
        writeFile(folder.file("old.txt"), "old\n");
        const Outcome written =
            runTolvaneIn(folder.path(), with(verb, {"one.txt", "late.txt", "-o", "old.txt"}));
        EXPECT_EQ(written.status, 2);
        expectOneLineSaying(written, {refused});
        EXPECT_EQ(readFile(folder.file("old.txt")), "old\n");
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 3u); // one.txt, late.txt, old.txt
    }
}

// A run larger than the memory the process may have: one line and status 1,
// not an abort.
TEST(HostileFiles, AVerbOutOfMemoryEndsWithOneLine) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    TempFolder folder;
    ASSERT_EQ(runTolvaneIn(folder.path(), {"--seed", "4", "--attempts", "20000", "--stages", "1",
                                           "--report", "one.txt"})
                  .status,
              0);
    // One run whose stage holds the run's first entry over and over, 40 MB of
    // it: the reader holds a run whole, which needs more than 60 MB.
    const std::string one = readFile(folder.file("one.txt"));
    const std::size_t first = one.find("\n======= ");
    const std::size_t second = one.find("\n======= ", first + 1);
    ASSERT_NE(second, std::string::npos);
    std::string many = one.substr(0, first + 1);
    const std::string entry = one.substr(first + 1, second - first);
    while (many.size() < 40'000'000)
        many += entry;
    writeFile(folder.file("many.txt"), many);
    const Outcome outcome =
        runTolvaneIn(folder.path(), {"summary", "many.txt"}, withAddressSpace(60'000'000));
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    expectOneLineSaying(outcome, {"out of memory"});
}

// The notes about a results file whose last seed was cut (sweep-summary
// leaves it out, sweep --resume drops it) show its path escaped once.
TEST(HostileFiles, ANoteNamingAPathShowsItEscapedOnce) {
    TempFolder folder;
    const std::string out = "s\x1b[2J.jsonl";
    ASSERT_EQ(runTolvaneIn(folder.path(), with(SMALL_SWEEP, {"--out", out})).status, 0);
    const std::string whole = readFile(folder.file(out));
    // The resume says so with its progress (without --quiet).
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"sweep-summary", out},
                                               {"sweep", "--seeds", "0-1", "--attempts", "50",
                                                "--stages", "1", "--out", out, "--resume"}}) {
        SCOPED_TRACE(arguments[0]);
        writeFile(folder.file(out), whole.substr(0, whole.size() - 10));
        const Outcome outcome = runTolvaneIn(folder.path(), arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("tolvane: s\\x1b[2J.jsonl: line 2: ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
    }
}

// Every reader given a file that does not exist, or a path through a file as
// if it were a folder: an I/O failure as a failed write is, status 1, with one
// line naming the path; no output is written.
TEST(HostileFiles, AnInputThatCannotBeReadIsAnIoFailure) {
    TempFolder folder;
    const std::string report = folder.file("r.txt");
    ASSERT_EQ(runTolvane({"--seed", "3", "--attempts", "300", "--stages", "1", "--report", report},
                         "/dev/null")
                  .exitCode,
              0);
    for (const std::string& missing : {folder.file("missing"), report + "/x"}) {
        const std::vector<std::vector<std::string>> cases{
            {"summary", missing},
            {"audit", missing},
            {"export", missing},
            {"export", missing, "--format", "c"},
            {"plot", missing, "-o", folder.file("p.svg")},
            {"plot", "--sweep", missing, "-o", folder.file("p.svg")},
            {"sweep-summary", missing},
            {"sweep-report", missing, "-o", folder.file("p.html")},
            {"evaluate", missing},
            {"simplify", missing},
            {"--series", missing, "--report", folder.file("x.txt")},
            with(SMALL_SWEEP, {"--series", missing, "--out", folder.file("x.jsonl")}),
            {"summary", "--log", missing, report},
            {"export", "--log", missing, report},
            {"audit", "--log", missing, report},
            {"audit", "--sweep", missing, "--seed", "3", report},
        };
        for (const std::vector<std::string>& arguments : cases) {
            std::string name;
            for (const std::string& word : arguments)
                name += word.substr(word.rfind('/') + 1) + " ";
            SCOPED_TRACE(name);
            const Outcome outcome = runTolvaneIn(folder.path(), arguments);
            EXPECT_EQ(outcome.status, 1) << outcome.err;
            expectOneLineSaying(outcome, {missing.substr(missing.rfind('/') + 1)});
            EXPECT_EQ(outcome.out, "");
        }
        for (const char* output : {"p.svg", "p.html", "x.txt", "x.jsonl"})
            EXPECT_FALSE(std::filesystem::exists(folder.file(output))) << output;
    }
}

// Every reader given a FIFO that no process writes (as its input, a log, a
// series file, or the settings record beside a sweep's results): refused at
// once as an empty file, or read as one, never blocked in the open.
TEST(HostileFiles, AReadingVerbGivenAFifoWithoutAWriterDoesNotBlock) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string report = folder.file("r.txt");
    ASSERT_EQ(runTolvane({"--seed", "3", "--attempts", "300", "--stages", "1", "--report", report},
                         "/dev/null")
                  .exitCode,
              0);
    // A sweep's results whose settings record beside them is a FIFO.
    const std::string results = folder.file("s.jsonl");
    ASSERT_EQ(runTolvane(with(SMALL_SWEEP, {"--out", results}), "/dev/null").exitCode, 0);
    std::filesystem::remove(folder.file("s.sweep.json"));
    ASSERT_EQ(::mkfifo(folder.file("s.sweep.json").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases{
        {{"summary", fifo}, 2},
        {{"audit", fifo}, 2},
        {{"export", fifo}, 2},
        {{"plot", fifo, "-o", folder.file("p.svg")}, 2},
        {{"sweep-summary", fifo}, 2},
        {{"sweep-summary", results}, 2},
        {{"evaluate", fifo}, 2},
        {{"simplify", fifo}, 2},
        {{"export", fifo, "--format", "c"}, 2},
        {{"--series", fifo, "--report", folder.file("x.txt")}, 2},
        {with(SMALL_SWEEP, {"--series", fifo, "--out", folder.file("x.jsonl")}), 2},
        {{"audit", "--log", fifo, report}, 2},
        {{"summary", "--log", fifo, report}, 0},
        {{"export", "--log", fifo, report}, 0},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& word : c.arguments)
            name += word.substr(word.rfind('/') + 1) + " ";
        SCOPED_TRACE(name);
        const std::string err = folder.file("err.txt");
        const pid_t pid = startTolvane(c.arguments, err);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (ended != pid) {
            ::kill(pid, SIGKILL);
            (void)::waitpid(pid, &status, 0);
            ADD_FAILURE() << "blocked on the FIFO";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << readFile(err);
        EXPECT_EQ(splitLines(readFile(err)).size(), c.status == 0 ? 0u : 1u) << readFile(err);
    }
}

} // namespace
