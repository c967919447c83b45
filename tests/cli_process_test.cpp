// The tolvane executable as a whole process: exit statuses, messages on
// stderr, and the report it leaves in its working directory.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "experiment/version.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"
#include "support/usage_errors.hpp"

namespace {

using namespace tolvane_test;
namespace fs = std::filesystem;

// Starts the tolvane executable in temporary folders and compares its exit status, its two output
// streams and the files it leaves with what is expected. Short runs go through runTolvaneIn, which
// hands back a finished Outcome; the full-length runs are started side by side as CapturedChild
// objects and waited for afterwards. entriesOf shows up stray files, and expectOneLineMessage
// holds the form that the failure messages share. Each test makes its own folders, so the tests
// have only the constants and helpers in common.
constexpr const char* FROZEN_CLOCK = "2026-12-20 12:00:00"; // UTC
// The run under the frozen clock gets no --seed and still has to match the runs given this one, so
// the two constants must change together. 20807 days of 86400 seconds plus 43200 for noon make
// 1797768000.
constexpr const char* FROZEN_SEED = "1797768000";           // the same instant in seconds
constexpr uid_t NOBODY = 65534;

// Bare names of one level, hidden files included, without descending into folders. The set makes
// comparisons independent of the order in which the directory is read. A folder that does not
// exist throws.
std::set<std::string> entriesOf(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The loop ends only through its returns. With "/usr/bin:/bin" it tries /usr/bin first, then
    // starts again at index 9 for /bin.
    for (std::size_t start = 0;;) {
        const std::size_t end = dirs.find(':', start);
        // For the last element end is npos, so the count is far too large and substr cuts it off
        // at the end of the string.
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        // Tested after the candidate, so that the last element, which has no colon behind it, is
        // still tried.
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

// One line, "tolvane: " first, holding every one of `mentions`.
void expectOneLineMessage(const std::string& err, const std::vector<std::string>& mentions) {
    // back() and size() - 1 below need at least one character. The ASSERT leaves only this helper;
    // the calling test goes on.
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.rfind("tolvane: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n') << err;
    // The first newline must also be the last character: "tolvane: x\n" has 11 characters and its
    // newline at index 10.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
    for (const std::string& word : mentions)
        EXPECT_NE(err.find(word), std::string::npos) << "'" << word << "' not in: " << err;
}

// Counts lines that equal the separator as a whole; one that merely contains it adds 0.
int separatorLines(const std::string& report) {
    int count = 0;
    for (const std::string& line : splitLines(report))
        count += line == SEPARATOR_LINE;
    return count;
}

// ---------------------------------------------------------------------------

TEST(UsageErrors, ExitTwoWithOneLineAndLeaveEveryReportAlone) {
    TempFolder dir;
    // Earlier runs left both files; nothing may be added to either.
    const std::string earlier = HEADER_FIRST_LINE + "an earlier run\n";
    // The two files differ by "kept\n", so writing one's text into the other would show too.
    writeFile(dir / "Simular.txt", earlier);
    writeFile(dir / "r.txt", earlier + "kept\n");
    // Taken once, before the loop: the cases share the folder, and a file left by one of them is
    // reported from that case on.
    const std::set<std::string> before = entriesOf(dir.path());
    for (const UsageErrorCase& c : usageErrorCases()) {
        SCOPED_TRACE(describeArguments(c.arguments));
        const Outcome outcome = runTolvaneIn(dir.path(), c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        expectOneLineMessage(outcome.err, c.mentions);
        // The final newline is cut off because it is itself below 0x20. The cast matters where
        // char is signed: byte 0xF3 would be -13 there and pass for a control character. With an
        // empty message size() - 1 wraps round, substr gives an empty string and the loop does
        // nothing.
        for (const char control : outcome.err.substr(0, outcome.err.size() - 1))
            EXPECT_FALSE(static_cast<unsigned char>(control) < 0x20 || control == 0x7F)
                << "a control character reaches the terminal: " << outcome.err;
        EXPECT_EQ(readFile(dir / "Simular.txt"), earlier);
        EXPECT_EQ(readFile(dir / "r.txt"), earlier + "kept\n");
        EXPECT_EQ(entriesOf(dir.path()), before);
    }
}

TEST(HelpAndVersion, ExitZeroOnStdoutWithoutTouchingAnyFile) {
    TempFolder dir;
    const Outcome help = runTolvaneIn(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.empty()) << help.err;
    for (const char* option :
         {"--seed", "--attempts", "--stages", "--step-limit", "--inputs", "--outputs", "--series",
          "--generation", "--stop-at", "--report", "--jobs", "--progress", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The exit statuses, and how to give a value that starts with "-".
    for (const char* text : {"Exit status:", "  0  ", "  1  ", "  2  ", "  128+n  ", "130",
                             "--inputs=-1,2,", "with --seed the report stays the same"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;

    const Outcome version = runTolvaneIn(dir.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.err.empty()) << version.err;
    // The expected text comes from the version compiled into this test, so an executable built
    // from another version fails here.
    EXPECT_EQ(version.out, std::string("tolvane ") + tolvane::version() + "\n");

    // One check after both runs is enough, as the folder started empty and nothing in between
    // removes files.
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

// Complete default runs (100,000 attempts in each of 12 stages), started
// together: the same seed twice, the defaults spelt out, a frozen clock and
// four threads must all give the one report.
TEST(FullRuns, SameSeedDefaultsFrozenClockAndJobsGiveOneReport) {
    // what labels the run in failure messages, command is the full argument list with the program
    // first, and launch gets its working folder only just before the start.
    struct Run {
        const char* what;
        std::vector<std::string> command;
        Launch launch;
    };
    // The first entry gives the reference report. From here on runs, dirs, started and reports are
    // matched by index, so entries may only be added at the end.
    std::vector<Run> runs = {
        {"--seed S", tolvaneCommand({"--seed", FROZEN_SEED}), {}},
        {"--seed S again", tolvaneCommand({"--seed", FROZEN_SEED}), {}},
        {"defaults spelt out",
         tolvaneCommand({"--attempts", "100000", "--stages", "12", "--step-limit", "130", "--seed",
                         FROZEN_SEED}),
         {}},
    };
    const std::string faketime = findInPath("faketime");
    // Without faketime the other runs are still made and compared; the test fails for it at the
    // very end.
    if (!faketime.empty()) {
        // libfaketime goes in front of the sanitizer runtime of a debug build.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The sanitizer runtime refuses to start when another library is loaded before it, unless
        // this check is off. Options already set are kept in front: "detect_leaks=0" becomes
        // "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0".
        const std::string asanOptions = std::string("ASAN_OPTIONS=") +
                                        (asan != nullptr ? std::string(asan) + ":" : "") +
                                        "verify_asan_link_order=0";
        Launch frozen;
        // faketime reads the clock text as local time. In a zone two hours ahead of UTC the same
        // text would mean 1797760800, and the report would come from another seed.
        frozen.environment = {"TZ=UTC", asanOptions};
        // With -f an absolute time stands still instead of running on from there, so a slow start
        // cannot move the seed to a later second.
        runs.push_back({"no options under a frozen clock",
                        {faketime, "-f", FROZEN_CLOCK, TOLVANE_BINARY},
                        frozen});
    }

    // The folders have to outlive the children working in them. Locals are destroyed in reverse
    // order, so started goes first and dirs after it.
    std::vector<std::unique_ptr<TempFolder>> dirs;
    std::vector<std::unique_ptr<CapturedChild>> started;
    for (Run& run : runs) {
        dirs.push_back(std::make_unique<TempFolder>());
        // Must be set before the child is constructed from launch. Each run needs a folder of its
        // own because they all write Simular.txt.
        run.launch.workDir = dirs.back()->path();
        started.push_back(std::make_unique<CapturedChild>(run.command, run.launch));
    }
    std::vector<std::string> reports;
    // EXPECT rather than ASSERT in this loop: a failed run is reported, the others are still
    // waited for, and the indexes of reports stay in step with runs.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].what);
        const Outcome outcome = started[i]->wait();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        EXPECT_TRUE(outcome.err.empty()) << outcome.err;
        EXPECT_EQ(entriesOf(dirs[i]->path()), std::set<std::string>{"Simular.txt"});
        reports.push_back(readFile(*dirs[i] / "Simular.txt"));
    }
    // After the others, so that no more than four threads run at once.
    {
        SCOPED_TRACE("--jobs 4 --seed S");
        TempFolder dir;
        const Outcome outcome = runTolvaneIn(dir.path(), {"--jobs", "4", "--seed", FROZEN_SEED});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(outcome.err.empty()) << outcome.err;
        // Only the label is used, so that runs[i].what in the comparison below names this report
        // as well.
        runs.push_back({"--jobs 4 --seed S", {}, {}});
        reports.push_back(readFile(dir / "Simular.txt"));
    }

    // Bound after the last push_back, since growing the vector could move the strings and leave
    // the reference dangling.
    const std::string& reference = reports[0];
    EXPECT_EQ(reference.rfind(HEADER_FIRST_LINE, 0), 0u);
    EXPECT_NE(reference.find("\nIntentos: 100000\nCPU: 130\n"), std::string::npos);
    // Each of the 12 stages is opened by a separator and one more closes the report: 12 + 1 = 13.
    EXPECT_EQ(separatorLines(reference), 13);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_TRUE(reports[i] == reference)
            << runs[i].what << " gives another report (" << reports[i].size() << " bytes, the "
            << "reference has " << reference.size() << ")";
    if (faketime.empty())
        FAIL() << "faketime is not installed: no frozen-clock run was made (scripts/install-deps "
                  "--test "
                  "installs it)";
}

// The numbers of a progress line, in order.
std::vector<std::string> numbersOf(const std::string& line) {
    // A decimal such as "12.5" is one number, while "3/12" gives "3" and "12". Signs are not part
    // of the match. Being static, the pattern is compiled once.
    static const std::regex number("[0-9]+(\\.[0-9]+)?");
    std::vector<std::string> numbers;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), number);
         it != std::sregex_iterator(); ++it)
        numbers.push_back(it->str());
    return numbers;
}

// The same seed and attempts are run with and without --progress. The quiet run's report is then
// parsed back into stages and serves as the expected values for the progress lines.
TEST(Progress, OneLinePerStageOnStderrAndTheSameReport) {
    const std::vector<std::string> arguments = {"--seed", "77", "--attempts", "3000"};
    TempFolder quiet;
    TempFolder verbose;
    const Outcome silent = runTolvaneIn(quiet.path(), arguments);
    std::vector<std::string> withProgress = arguments;
    withProgress.push_back("--progress");
    const Outcome progress = runTolvaneIn(verbose.path(), withProgress);
    ASSERT_EQ(silent.status, 0);
    ASSERT_EQ(progress.status, 0);
    EXPECT_TRUE(silent.err.empty()) << silent.err;
    EXPECT_TRUE(progress.out.empty()) << progress.out;
    const std::string report = readFile(quiet / "Simular.txt");
    EXPECT_TRUE(readFile(verbose / "Simular.txt") == report) << "--progress changed the report";

    // Per stage, from the report: the improvements, the last attempt and score.
    struct Stage {
        int improvements = 0;
        std::string lastAttempt;
        std::string bestScore;
    };
    std::vector<Stage> stages;
    // Group 2 is the attempt: "======= 5 Instrucciones ======= [120]" gives "120". regex_match
    // wants the whole line to fit.
    const std::regex attemptLine("======= ([0-9]+) Instrucciones ======= \\[([0-9]+)\\]");
    // The report is Latin-1, where one byte, F3, is the accented o; the two bytes of UTF-8 would
    // not match. The escape ends at the n, which is no hex digit.
    const std::string scorePrefix = "Aproximaci\xF3n: [";
    for (const std::string& line : splitLines(report)) {
        std::smatch match;
        if (line == SEPARATOR_LINE) {
            // A separator opens the next stage, and the branches below write to stages.back(), so
            // the first separator has to come before any attempt or score line.
            stages.emplace_back();
        } else if (std::regex_match(line, match, attemptLine)) {
            ++stages.back().improvements;
            stages.back().lastAttempt = match[2];
        } else if (line.rfind(scorePrefix, 0) == 0) {
            // Drops the prefix and the closing bracket. The prefix is 15 bytes, so a line of 18
            // bytes ending in "[12]" leaves 18 - 15 - 1 = 2, the "12". Later scores overwrite
            // earlier ones, which leaves the stage's last.
            stages.back().bestScore =
                line.substr(scorePrefix.size(), line.size() - scorePrefix.size() - 1);
        }
    }
    stages.pop_back(); // after the closing separator
    ASSERT_EQ(stages.size(), 12u);

    const std::vector<std::string> lines = splitLines(progress.err);
    // Together with the check on stages this keeps both indexes in the loop within range.
    ASSERT_EQ(lines.size(), 12u) << progress.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].rfind("tolvane: ", 0), 0u);
        const std::vector<std::string> numbers = numbersOf(lines[i]);
        // size, k of K, best score, attempt, improvements, time, rate, seed
        ASSERT_GE(numbers.size(), 9u);
        // Programs grow by 5 per stage, from 5 in the first to 60 in the twelfth.
        EXPECT_EQ(numbers[0], std::to_string(5 * (i + 1)));
        EXPECT_EQ(numbers[1], std::to_string(i + 1));
        EXPECT_EQ(numbers[2], "12");
        EXPECT_EQ(numbers[3], stages[i].bestScore);
        EXPECT_EQ(numbers[4], stages[i].lastAttempt);
        EXPECT_EQ(numbers[5], std::to_string(stages[i].improvements));
        // Numbers 6 and 7, the time and the rate, differ from run to run and are not compared. The
        // elapsed and remaining times add more digits after the seed, hence "at least 9" above.
        EXPECT_EQ(numbers[8], "77");
        // How long the run has gone on and how long it has left.
        EXPECT_TRUE(
            std::regex_search(lines[i], std::regex("; [0-9hms]+ elapsed, about [0-9hms]+ left$")));
    }
}

TEST(ReportFailures, ExitOneNamingThePath) {
    struct Case {
        std::string report;
        std::vector<std::string> mentions;
    };
    // Three different points of failure: /dev/full can be opened but refuses every write, a-file
    // cannot serve as a folder, and "." is a folder where a file is needed.
    const Case cases[] = {
        {"/dev/full", {"'/dev/full'", "No space left on device"}},
        {"a-file/r.txt", {"a-file", "Not a directory"}},
        {".", {"'.'", "Is a directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        TempFolder dir;
        // A missing folder is made; one that is a file cannot be.
        tolvane_test::writeFile(dir.file("a-file"), "");
        const Outcome outcome =
            runTolvaneIn(dir.path(), {"--report", c.report, "--seed", "1", "--attempts", "50"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
        expectOneLineMessage(outcome.err, c.mentions);
        // No report and no temporary file may stay behind after the failure.
        EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"a-file"});
    }
}

TEST(ReportFailures, UnwritablePlacesForAnUnprivilegedUser) {
    TempFolder dir;
    // Root ignores permission bits; the runs below drop to user 65534.
    Launch nobody;
    nobody.prepare = runAsUser(NOBODY);
    // --version writes no report, so this status tells only whether the program can be started as
    // that user. Changing user takes privileges, and without them the test is skipped.
    const Outcome probe = runTolvaneIn(dir.path(), {"--version"}, nobody);
    if (probe.status != 0)
        GTEST_SKIP() << "cannot run tolvane as user " << NOBODY << " (status " << probe.status
                     << ")";

    fs::create_directory(dir / "locked");
    // Mode 0755, set explicitly so that the umask has no say. User 65534 counts as "others": it
    // may list and enter the folder but not create files in it.
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    const std::string earlier = "earlier run\n";
    writeFile(dir / "mine.txt", earlier); // root's file, 0644: not writable for 65534
    fs::permissions(dir / "mine.txt", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);

    {
        SCOPED_TRACE("a folder without write permission");
        const Outcome outcome =
            runTolvaneIn(dir.path(), {"--report", "locked/r.txt", "--attempts", "50"}, nobody);
        EXPECT_EQ(outcome.status, 1);
        expectOneLineMessage(outcome.err, {"'locked/r.txt'", "Permission denied"});
        EXPECT_TRUE(entriesOf(dir / "locked").empty());
    }
    {
        SCOPED_TRACE("a report that is not writable");
        const Outcome outcome =
            runTolvaneIn(dir.path(), {"--report", "mine.txt", "--attempts", "50"}, nobody);
        EXPECT_EQ(outcome.status, 1);
        expectOneLineMessage(outcome.err, {"'mine.txt'", "Permission denied"});
        // Equal content shows that the refused run neither emptied the file nor added to it.
        EXPECT_EQ(readFile(dir / "mine.txt"), earlier);
    }
}

} // namespace
