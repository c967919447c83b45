// Deterministic faults: every file-system call (open, read, write, sync,
// rename, truncation, removal, folder, stat, lock) that a small experiment
// (with its log), a sweep and its resume, and a verb writing its output make
// is failed in turn, with the errno a full disk, a vanished file or a broken
// lock gives. At every one the outputs hold only whole texts and records, the
// outcome is the documented one, and a rerun or a --resume completes what was
// lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/entry.hpp"
#include "experiment/run_experiment.hpp"
#include "experiment/run_log.hpp"
#include "io/append_file.hpp"
#include "io/system_calls.hpp"
#include "support/failure_text.hpp"
#include "support/files.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"
#include "sweep/sweep.hpp"

namespace tolvane {
namespace {

using tolvane_test::parseReport;
using tolvane_test::readFile;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;

struct Fault {
    SystemCall call;
    int errorNumber;
    const char* name;
};
const Fault FAULTS[] = {
    {SystemCall::Open, EACCES, "open"},     {SystemCall::Open, EMFILE, "open"},
    {SystemCall::Read, EIO, "read"},        {SystemCall::Write, ENOSPC, "write"},
    {SystemCall::Write, EIO, "write"},      {SystemCall::Fsync, EIO, "fsync"},
    {SystemCall::Rename, EXDEV, "rename"},  {SystemCall::Truncate, EIO, "truncate"},
    {SystemCall::Unlink, EACCES, "unlink"}, {SystemCall::Mkdir, EACCES, "mkdir"},
    {SystemCall::Stat, EACCES, "stat"},     {SystemCall::Stat, EIO, "stat"},
    {SystemCall::Lock, EIO, "lock"},        {SystemCall::Lock, ENOLCK, "lock"},
};

ExperimentSettings smallExperiment() {
    ExperimentSettings settings;
    settings.attemptsPerStage = 2000;
    settings.stages = 2;
    return settings;
}

// Whether `text` is whole JSON lines, each a record.
bool wholeJsonLines(const std::string& text) {
    if (!text.empty() && text.back() != '\n') return false;
    for (const std::string& line : splitLines(text))
        if (!nlohmann::json::accept(line)) return false;
    return true;
}

// Whether `report` is `whole` cut after one of its texts.
bool wholeTextsOf(const std::string& report, const std::string& whole) {
    if (whole.compare(0, report.size(), report) != 0) return false;
    for (std::size_t end : parseReport(whole).boundaries())
        if (end == report.size()) return true;
    return false;
}

struct RunOutcome {
    ExperimentResult result;
    bool logFailed = false;
    bool logOpened = false;
    std::string report;
    std::string log;
};

RunOutcome runWithLog(const TempFolder& folder, const std::string& name) {
    RunOptions options;
    options.seed = 7;
    options.reportPath = folder.file(name + ".txt");
    options.logPath = folder.file(name + ".jsonl");
    RunOutcome outcome;
    RunLog log(options.logPath);
    outcome.logOpened = !log.open();
    outcome.result =
        runExperiment(smallExperiment(), options, nullptr, outcome.logOpened ? &log : nullptr);
    outcome.logFailed = log.failure().has_value();
    outcome.report = readFile(options.reportPath);
    outcome.log = readFile(options.logPath);
    return outcome;
}

TEST(FaultInjection, EveryCallOfAnExperimentFailedInTurnLeavesWholeTexts) {
    TempFolder folder;
    io_faults::reset();
    const RunOutcome clean = runWithLog(folder, "clean");
    ASSERT_TRUE(!clean.result.failure && clean.logOpened && !clean.logFailed);
    long calls[static_cast<int>(SystemCall::COUNT)];
    for (int k = 0; k < static_cast<int>(SystemCall::COUNT); ++k)
        calls[k] = io_faults::count(static_cast<SystemCall>(k));
    ASSERT_GT(calls[static_cast<int>(SystemCall::Write)], 10);
    ASSERT_GT(calls[static_cast<int>(SystemCall::Open)], 10);

    int failedRuns = 0;
    int run = 0;
    for (const Fault& fault : FAULTS) {
        for (long n = 1; n <= calls[static_cast<int>(fault.call)]; ++n) {
            SCOPED_TRACE(std::string(fault.name) + " " + std::to_string(n) + " errno " +
                         std::to_string(fault.errorNumber));
            io_faults::reset();
            io_faults::failCall(fault.call, n, fault.errorNumber);
            const RunOutcome got = runWithLog(folder, "run" + std::to_string(run++));
            io_faults::reset();
            // The report: whole texts, and complete unless the run said it failed.
            EXPECT_TRUE(wholeTextsOf(got.report, clean.report)) << got.report.size();
            if (!got.result.failure)
                EXPECT_EQ(got.report, clean.report);
            else
                EXPECT_EQ(got.result.failure->message.find('\n'), std::string::npos);
            // The log: whole lines; a failed one said so.
            EXPECT_TRUE(wholeJsonLines(got.log));
            if (got.logOpened && !got.logFailed && !got.result.failure) {
                EXPECT_EQ(splitLines(got.log).size(), splitLines(clean.log).size());
            }
            failedRuns += got.result.failure || !got.logOpened || got.logFailed ? 1 : 0;
        }
    }
    EXPECT_GT(failedRuns, 0);
    // A rerun without faults writes the whole report.
    EXPECT_EQ(runWithLog(folder, "rerun").report, clean.report);
}

// The records of a results file without their times, as a set.
std::multiset<std::string> recordsOf(const std::string& results) {
    std::multiset<std::string> records;
    for (const std::string& line : splitLines(results)) {
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
        record.erase("seconds");
        records.insert(record.dump());
    }
    return records;
}

SweepResult sweep(const std::string& out, bool resume) {
    SweepSettings settings;
    settings.experiment = smallExperiment();
    settings.seeds = *SeedList::parse("0-3");
    settings.outPath = out;
    settings.resume = resume;
    settings.jobs = 2;
    return runSweep(settings, nullptr);
}

TEST(FaultInjection, EveryCallOfASweepAndItsResumeFailedInTurnIsCompletedByAResume) {
    TempFolder folder;
    io_faults::reset();
    const std::string cleanPath = folder.file("clean.jsonl");
    ASSERT_EQ(sweep(cleanPath, false).exitCode(), 0);
    long calls[static_cast<int>(SystemCall::COUNT)];
    for (int k = 0; k < static_cast<int>(SystemCall::COUNT); ++k)
        calls[k] = io_faults::count(static_cast<SystemCall>(k));
    const std::multiset<std::string> whole = recordsOf(readFile(cleanPath));
    ASSERT_EQ(whole.size(), 8u);

    int run = 0;
    for (const bool faultInResume : {false, true}) {
        for (const Fault& fault : FAULTS) {
            // A resume makes about as many calls as a first sweep, and more.
            for (long n = 1; n <= calls[static_cast<int>(fault.call)] + 4; ++n) {
                SCOPED_TRACE(std::string(faultInResume ? "resume: " : "sweep: ") + fault.name +
                             " " + std::to_string(n) + " errno " +
                             std::to_string(fault.errorNumber));
                const std::string out = folder.file("run" + std::to_string(run++) + ".jsonl");
                if (faultInResume) {
                    // A sweep cut after two seeds, then the resume that fails.
                    ASSERT_EQ(sweep(out, false).exitCode(), 0);
                    const auto lines = splitLines(readFile(out));
                    tolvane_test::writeFile(out, lines[0] + "\n" + lines[1] + "\n" + lines[2] +
                                                     "\n" + lines[3] + "\n" + lines[4]);
                }
                io_faults::reset();
                io_faults::failCall(fault.call, n, fault.errorNumber);
                const SweepResult first = sweep(out, faultInResume);
                io_faults::reset();
                EXPECT_TRUE(first.exitCode() == 0 || first.exitCode() == 1)
                    << tolvane_test::failureText(first.failure);
                EXPECT_EQ(tolvane_test::failureText(first.failure).find('\n'), std::string::npos);
                const std::string after = readFile(out);
                EXPECT_TRUE(wholeJsonLines(after) || first.exitCode() == 1) << after;
                // Whatever is there is records of whole seeds, never one twice.
                for (const std::string& record : recordsOf(after.substr(0, after.rfind('\n') + 1)))
                    EXPECT_EQ(whole.count(record), 1u);
                const SweepResult resumed = sweep(out, true);
                ASSERT_EQ(resumed.exitCode(), 0) << tolvane_test::failureText(resumed.failure);
                EXPECT_EQ(recordsOf(readFile(out)), whole);
            }
        }
    }
}

// The files in `folder`, by name.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

// A verb's output through -o, into a folder it makes and over an old file.
// Whatever call fails, the verb ends with status 1 and one line, the output
// is the old file or the whole new one, and nothing else is left beside it.
TEST(FaultInjection, EveryCallOfAVerbsOutputFailedInTurnLeavesTheOldFileOrTheWholeNewOne) {
    TempFolder folder;
    const std::string report = folder.file("report.txt");
    {
        RunOptions options;
        options.seed = 7;
        options.reportPath = report;
        ASSERT_FALSE(runExperiment(smallExperiment(), options, nullptr, nullptr).failure);
    }
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    const auto summary = [&](const std::string& out) {
        const char* argv[] = {"tolvane", "summary", report.c_str(), "-o", out.c_str()};
        (void)std::fflush(err);
        if (::ftruncate(::fileno(err), 0) != 0) ADD_FAILURE() << "cannot empty the error file";
        std::rewind(err);
        return runVerbCommand(5, argv, registeredVerbs(), stdout, err);
    };
    const auto errText = [&] {
        (void)std::fflush(err);
        std::rewind(err);
        std::string text;
        for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err))
            text += static_cast<char>(c);
        return text;
    };

    io_faults::reset();
    const std::string cleanPath = folder.file("clean/sub/summary.txt");
    ASSERT_EQ(summary(cleanPath), 0) << errText();
    const std::string whole = readFile(cleanPath);
    long calls[static_cast<int>(SystemCall::COUNT)];
    for (int k = 0; k < static_cast<int>(SystemCall::COUNT); ++k)
        calls[k] = io_faults::count(static_cast<SystemCall>(k));
    ASSERT_GT(calls[static_cast<int>(SystemCall::Mkdir)], 0);
    ASSERT_GT(calls[static_cast<int>(SystemCall::Rename)], 0);

    int run = 0;
    int failed = 0;
    for (const bool overOld : {false, true}) {
        for (const Fault& fault : FAULTS) {
            for (long n = 1; n <= calls[static_cast<int>(fault.call)] + 1; ++n) {
                SCOPED_TRACE(std::string(overOld ? "over an old file: " : "new folder: ") +
                             fault.name + " " + std::to_string(n) + " errno " +
                             std::to_string(fault.errorNumber));
                const std::filesystem::path runFolder = folder / ("run" + std::to_string(run++));
                const std::string out = (runFolder / "sub" / "summary.txt").string();
                if (overOld) {
                    std::filesystem::create_directories(runFolder / "sub");
                    tolvane_test::writeFile(out, "old\n");
                }
                io_faults::reset();
                io_faults::failCall(fault.call, n, fault.errorNumber);
                const int status = summary(out);
                io_faults::reset();
                const std::string said = errText();
                if (status == 0) {
                    EXPECT_EQ(said, "");
                    EXPECT_EQ(readFile(out), whole);
                } else {
                    ++failed;
                    EXPECT_EQ(status, 1) << said;
                    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
                    EXPECT_EQ(said.rfind("tolvane: summary: ", 0), 0u) << said;
                    if (overOld)
                        EXPECT_EQ(readFile(out), "old\n");
                    else
                        EXPECT_FALSE(std::filesystem::exists(out));
                }
                const std::set<std::string> left = filesIn(runFolder);
                EXPECT_TRUE(left.empty() || left == std::set<std::string>{"sub"} ||
                            left == (std::set<std::string>{"sub", "sub/summary.txt"}))
                    << *left.rbegin();
                ASSERT_EQ(summary(out), 0) << errText();
                EXPECT_EQ(readFile(out), whole);
            }
        }
    }
    EXPECT_GT(failed, 0);
    (void)std::fclose(err);
}

// The file a truncation empties while a text is on its way: once just before
// the length check, once between the check and the write. Both stop at that
// text, which is then all the file holds at most.
std::string truncatedPath;
void truncateFile() {
    ASSERT_EQ(::truncate(truncatedPath.c_str(), 0), 0);
}

TEST(FaultInjection, ATruncationJustBeforeAWriteStopsTheFileAtThatWrite) {
    TempFolder folder;
    for (const SystemCall at : {SystemCall::Open, SystemCall::Write}) {
        SCOPED_TRACE(at == SystemCall::Open ? "before the check" : "between check and write");
        truncatedPath = folder.file(at == SystemCall::Open ? "open.txt" : "write.txt");
        io_faults::reset();
        AppendFile file(truncatedPath, "report", nullptr, nullptr);
        ASSERT_FALSE(file.append("first\n", 6).has_value());
        io_faults::beforeCall(at, io_faults::count(at) + 1, truncateFile);
        const std::optional<Failure> second = file.append("second\n", 7);
        io_faults::reset();
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->status, 1);
        EXPECT_NE(second->message.find("was truncated during the run"), std::string::npos)
            << second->message;
        EXPECT_EQ(readFile(truncatedPath), at == SystemCall::Open ? "" : "second\n");
        EXPECT_TRUE(file.append("third\n", 6).has_value());
        EXPECT_EQ(readFile(truncatedPath), at == SystemCall::Open ? "" : "second\n");
    }
}

} // namespace
} // namespace tolvane
