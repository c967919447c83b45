// tolvane sweep and sweep-summary as a user runs them: bad input, reports
// equal to solo runs, kills and resumes, progress.
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "experiment/version.hpp"
#include "records/sweep_header.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/stage_listing.hpp"
#include "support/temp_folder.hpp"

namespace {

using tolvane_test::hasOpen;
using tolvane_test::parseWholeReport;
using tolvane_test::readFile;
using tolvane_test::runTolvane;
using tolvane_test::splitLines;
using tolvane_test::startTolvane;
using tolvane_test::TempFolder;
using tolvane_test::TextKind;
using tolvane_test::waitForChild;
using tolvane_test::waitForSize;
using tolvane_test::waitForText;
using tolvane_test::waitUntil;
using tolvane_test::writeFile;

// Every (seed, stage) of a results file's records, in file order.
std::vector<std::pair<std::uint32_t, int>> seedStages(const std::string& results) {
    // Duplicates stay in the list, so a caller can compare its length with that of a set to find a
    // seed that ran twice. Records of another kind are passed over. A line that is not whole JSON
    // makes parse throw, which fails the calling test, so a torn record cannot pass as a short
    // list.
    std::vector<std::pair<std::uint32_t, int>> found;
    for (const std::string& line : splitLines(results)) {
        const auto record = nlohmann::json::parse(line);
        if (record["record"] == "stage") found.emplace_back(record["seed"], record["stage"]);
    }
    return found;
}

// One finished sweep serves as the file to misuse; a copy that names another version and a binary
// file lie beside it. Each case must be turned down before anything is written, which the two
// checks after the loop confirm for the new and for the existing results file.
TEST(SweepCliTest, BadInputGetsOneLineAndStatus2) {
    TempFolder folder;
    const std::string out = folder.file("out.jsonl");
    const std::string err = folder.file("err.txt");
    // A finished sweep, and one whose file names another version.
    ASSERT_TRUE(runTolvane({"sweep", "--seeds", "0-1", "--attempts", "50", "--stages", "1", "--out",
                            out, "--quiet"},
                           err)
                    .exitedWith(0))
        << readFile(err);
    std::string other = readFile(tolvane::sweepSettingsPath(out));
    // The copy keeps the records and changes only the version in the settings record. replace
    // throws when find returns npos, so a settings record that does not hold the version fails the
    // test instead of leaving the two sweeps alike.
    other.replace(other.find(tolvane::version()), std::string(tolvane::version()).size(), "0.0.1");
    writeFile(folder.file("other.jsonl"), readFile(out));
    writeFile(folder.file("other.sweep.json"), other);
    // The explicit length of 10 keeps the three NUL bytes at the end, where a plain literal would
    // stop at the first. The literal is in two parts because E is a hex digit: in one piece the
    // escape would run on into it.
    writeFile(folder.file("binary"), std::string("\x7f"
                                                 "ELF\x02\x01\x01\0\0\0",
                                                 10));
    const std::string before = readFile(out);

    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    const std::string fresh = folder.file("fresh.jsonl");
    // The messages speak of --seed and --output though the cases type --seeds and --out. Shards
    // count from 0, so 3/3 is past the last one, 2/3. The finished sweep has 50 attempts: resuming
    // it with 51 conflicts, and a budget of 51 lies beyond it while 40 does not.
    const Case cases[] = {
        {{"sweep", "--seeds", "5-1", "--out", fresh}, "--seed: the range '5-1' runs backwards"},
        {{"sweep", "--seeds", "", "--out", fresh}, "--seed: the seed list is empty"},
        {{"sweep", "--seeds", "1,,2", "--out", fresh}, "--seed: an empty item"},
        {{"sweep", "--seeds", "0-9", "--shard", "3/3", "--out", fresh}, "--shard: '3/3'"},
        {{"sweep", "--seeds", "0-9", "--shard", "1", "--out", fresh},
         "--shard: '1' is not a shard"},
        {{"sweep", "--seeds", "0-9", "--attempts", "0", "--out", fresh}, "--attempts"},
        {{"sweep", "--seeds", "0-9", "--jobs", "0", "--out", fresh}, "--jobs"},
        {{"sweep", "--seeds", "0-9", "--inputs", "1,2,x", "--out", fresh},
         "--inputs: 'x' is no number"},
        {{"sweep", "--seeds", "0-9", "--outputs", "1,", "--out", fresh}, "--inputs and --outputs"},
        {{"sweep", "--seeds", "0-9"}, "--output is required"},
        {{"sweep", "--out", fresh}, "--seed is required"},
        {{"sweep", "--seeds", "0-9", "--out", fresh, "--reports", folder.file("binary")},
         "--reports: '" + folder.file("binary") + "' is not a folder"},
        {{"sweep", "--seeds", "0-1", "--attempts", "50", "--stages", "1", "--out", out},
         "exists; add --resume"},
        {{"sweep", "--seeds", "0-1", "--attempts", "51", "--stages", "1", "--out", out, "--resume"},
         "setting 'attempts' is 50 and 51"},
        {{"sweep", "--seeds", "0-1", "--attempts", "50", "--stages", "1", "--out",
          folder.file("other.jsonl"), "--resume"},
         "made by release \"0.0.1\""},
        {{"sweep-summary", folder.path().string()}, "is a folder"},
        {{"sweep-summary", folder.file("binary")}, "no settings record beside it"},
        {{"sweep-summary", out, out}, "seed 0 is in"},
        // Files of one variant run the same experiment; other sweeps are variants.
        {{"sweep-summary", "--label", "a=" + out, "--label", "a=" + folder.file("other.jsonl")},
         "variant a: '" + out + "' and '" + folder.file("other.jsonl") +
             "' are not of the same experiment"},
        {{"sweep-summary", out, "--label", "b=" + folder.file("other.jsonl")},
         "give every results file a --label, or none"},
        {{"sweep-summary", "--label", "b c=" + out}, "--label: 'b c=" + out + "' is not NAME=FILE"},
        {{"sweep-summary", "--below", "1,x", out}, "--below: 'x' is no number"},
        {{"sweep-summary", "--budget", "40,51", out},
         "--budget 51: beyond the attempts per stage of every sweep (at most 50)"},
        {{"sweep-summary"}, "FILE is required"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& word : c.arguments)
            shown += word + " ";
        const auto end = runTolvane(c.arguments, err);
        const std::string said = readFile(err);
        EXPECT_TRUE(end.exitedWith(2)) << shown << "\n" << said;
        EXPECT_EQ(splitLines(said).size(), 1u) << shown << "\n" << said;
        // rfind with position 0 looks only at the start, so this is a prefix test; it accepts
        // "tolvane: sweep-summary" as well as "tolvane: sweep".
        EXPECT_EQ(said.rfind("tolvane: sweep", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << shown << "\n" << said;
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(readFile(out), before);
}

TEST(SweepCliTest, ReportsAreTheSoloRunsAndRecordsAgreeWithThem) {
    TempFolder folder;
    // Shared by the sweep and the solo runs, so that both run the same experiment and a difference
    // in a report cannot come from the settings.
    const std::vector<std::string> experiment{"--attempts", "400", "--stages", "4"};
    std::filesystem::create_directory(folder.file("reports"));
    std::vector<std::string> sweep{"sweep",
                                   "--seeds",
                                   "0-199",
                                   "--jobs",
                                   "8",
                                   "--out",
                                   folder.file("out.jsonl"),
                                   "--reports",
                                   folder.file("reports"),
                                   "--quiet"};
    sweep.insert(sweep.end(), experiment.begin(), experiment.end());
    ASSERT_TRUE(runTolvane(sweep, folder.file("err.txt")).exitedWith(0))
        << readFile(folder.file("err.txt"));

    // Each seed's records, by seed and stage.
    std::map<std::pair<std::uint32_t, int>, nlohmann::json> records;
    for (const std::string& line : splitLines(readFile(folder.file("out.jsonl")))) {
        const auto record = nlohmann::json::parse(line);
        if (record["record"] == "stage") records[{record["seed"], record["stage"]}] = record;
    }
    // 200 seeds of 4 stages. The map makes the lookups below independent of the order in which
    // eight jobs wrote their seeds. A pair written twice would not show here, as the later record
    // replaces the earlier.
    ASSERT_EQ(records.size(), 800u);
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        std::vector<std::string> solo{"--seed", std::to_string(seed), "--report",
                                      folder.file("solo.txt")};
        solo.insert(solo.end(), experiment.begin(), experiment.end());
        ASSERT_TRUE(runTolvane(solo, folder.file("err.txt")).exitedWith(0));
        const std::string report = readFile(folder.file("solo.txt"));
        std::filesystem::remove(folder.file("solo.txt"));
        ASSERT_EQ(readFile(folder.file("reports/seed-" + std::to_string(seed) + ".txt")), report)
            << "seed " << seed;

        // The last entry of each stage is the stage's record.
        std::string last;
        // Counts the separators seen so far. The first opens the report and has no entry to check;
        // each later one closes a stage.
        int stage = 0;
        for (const auto& text : parseWholeReport(report).texts) {
            if (text.kind == TextKind::Entry) last = text.text;
            // stage++ compares the old count and then raises it, so at the second separator stage
            // is 2 and the lookup below asks for (2 - 1) * 5 = 5, then for 10, 15 and 20, the
            // stage numbers in the records. Each entry replaces the one before, so what stands in
            // last at a separator is the stage's final entry.
            if (text.kind != TextKind::Separator || stage++ == 0) continue;
            const nlohmann::json& record = records[{seed, (stage - 1) * 5}];
            char expected[64];
            // The report is Latin-1: \xF3 is one byte, and the n after it is no hex digit, so the
            // escape ends there. %f gives six decimals, so the record's score is compared as
            // rounded for the report.
            std::snprintf(expected, sizeof expected, "[%d]\nAproximaci\xF3n: [%f]\n",
                          record["attempt"].get<int>(), record["score"].get<double>());
            EXPECT_NE(last.find(expected), std::string::npos) << seed << ": " << last;
            EXPECT_NE(last.find(tolvane_test::stageListing(record)), std::string::npos) << seed;
            // Without this, a stage with no entry of its own would be checked against the entry of
            // the stage before.
            last.clear();
        }
        // One separator ahead of the stages and one after each of the four. Without this count a
        // report cut short would pass with fewer comparisons.
        EXPECT_EQ(stage, 5);
    }
    // The audit re-scores every entry of every seed's report exactly.
    std::vector<std::string> audit{"audit"};
    for (std::uint32_t seed = 0; seed < 200; ++seed)
        audit.push_back(folder.file("reports/seed-" + std::to_string(seed) + ".txt"));
    const tolvane_test::ChildEnd audited = [&] {
        tolvane_test::Launch launch;
        launch.stdoutPath = folder.file("audit.txt");
        launch.stderrPath = folder.file("err.txt");
        return waitForChild(startProcess(tolvane_test::tolvaneCommand(audit), launch));
    }();
    EXPECT_TRUE(audited.exitedWith(0)) << readFile(folder.file("audit.txt"));
    EXPECT_NE(readFile(folder.file("audit.txt")).find("200 reports, 200 runs, "), std::string::npos)
        << readFile(folder.file("audit.txt"));
}

// Results of the older layout (the program as instruction objects beside the
// whole listing, exact trajectory scores) read in every verb as the same
// sweep written today: the same outputs byte for byte, and a resume appends
// records of today's layout to them.
TEST(SweepCliTest, EveryVerbReadsResultsOfTheOlderLayoutAsTheSameSweep) {
    TempFolder folder;
    const std::filesystem::path fixture = TOLVANE_SOURCE_DIR "/tests/fixtures/older-results";
    const std::filesystem::path older = folder.path() / "older";
    const std::filesystem::path today = folder.path() / "today";
    std::filesystem::create_directories(older);
    std::filesystem::create_directories(today);
    // Copied into the temporary folder because the test later overwrites both files; the fixture
    // in the source tree stays as it was.
    for (const char* name : {"results.jsonl", "results.sweep.json"})
        std::filesystem::copy_file(fixture / name, older / name);
    // The results file is named without a folder, and the commands run inside older or today.
    // Outputs that show the file's name then have the same text on both sides, which a comparison
    // byte for byte needs.
    const std::vector<std::string> sweep{"sweep", "--seeds",      "0-3", "--attempts",
                                         "3000",  "--stages",     "4",   "--quiet",
                                         "--out", "results.jsonl"};
    const tolvane_test::Outcome ran = tolvane_test::runTolvaneIn(today, sweep);
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Makes sure that the two folders hold different layouts; otherwise everything below would
    // compare like with like.
    ASSERT_EQ(
        nlohmann::json::parse(splitLines(readFile(today / "results.jsonl"))[0])["format_version"],
        2);
    // The settings record names the version that wrote it, which the page
    // shows: the older one on both.
    const std::string todaySettings = readFile(today / "results.sweep.json");
    // The settings written today were read just above, before this overwrite; the resume at the
    // end puts them into the older folder.
    std::filesystem::copy_file(older / "results.sweep.json", today / "results.sweep.json",
                               std::filesystem::copy_options::overwrite_existing);
    const tolvane_test::Outcome report =
        tolvane_test::runTolvaneIn(folder.path(), {"--seed", "2", "--attempts", "3000", "--stages",
                                                   "4", "--report", "seed-2.txt"});
    ASSERT_EQ(report.status, 0) << report.err;

    struct Verb {
        std::vector<std::string> arguments;
        std::string output; // a file the verb writes, else its standard output
    };
    // Each case runs once in either folder, so it must name its files relative to that folder. The
    // four stages carry the numbers 5, 10, 15 and 20, which is why --stage can ask for 15 or 20.
    const Verb verbs[] = {
        {{"sweep-summary", "results.jsonl"}, ""},
        {{"sweep-summary", "results.jsonl", "--format", "jsonl", "--budget", "500,3000"}, ""},
        {{"sweep-summary", "results.jsonl", "--csv", "--target", "85", "--holdout-inputs", "20,30,",
          "--holdout-outputs", "20,-30,"},
         ""},
        {{"sweep-report", "results.jsonl", "-o", "page.html"}, "page.html"},
        {{"plot", "--sweep", "results.jsonl", "-o", "spread.svg"}, "spread.svg"},
        {{"plot", "--sweep", "results.jsonl", "--chart", "runtime", "--target", "85", "-o",
          "runtime.svg"},
         "runtime.svg"},
        {{"evaluate", "results.jsonl", "--format", "csv"}, ""},
        {{"evaluate", "results.jsonl", "--seed", "3", "--stage", "15", "--inputs", "1..30",
          "--format", "jsonl"},
         ""},
        {{"simplify", "results.jsonl", "--seed", "1"}, ""},
        {{"export", "results.jsonl", "--format", "c"}, ""},
        {{"export", "results.jsonl", "--seed", "0", "--stage", "20", "--format", "python"}, ""},
        {{"audit", "../seed-2.txt", "--sweep", "results.jsonl", "--seed", "2"}, ""},
    };
    for (const Verb& verb : verbs) {
        SCOPED_TRACE(verb.arguments[0] + " " + verb.arguments.back());
        const tolvane_test::Outcome a = tolvane_test::runTolvaneIn(older, verb.arguments);
        const tolvane_test::Outcome b = tolvane_test::runTolvaneIn(today, verb.arguments);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.err, b.err);
        if (verb.output.empty()) {
            // Two empty outputs would be equal, so both branches first ask for some content.
            EXPECT_FALSE(a.out.empty());
            EXPECT_EQ(a.out, b.out);
        } else {
            EXPECT_FALSE(readFile(older / verb.output).empty());
            EXPECT_EQ(readFile(older / verb.output), readFile(today / verb.output));
        }
    }
    // A resume continues only a sweep of its own version: with today's
    // settings record, the older records cut after seed 1 are resumed with
    // seeds 2 and 3 in today's layout, and the file reads as the whole sweep.
    writeFile(older / "results.sweep.json", todaySettings);
    const std::vector<std::string> lines = splitLines(readFile(older / "results.jsonl"));
    // Four seeds of four stages, so the first eight lines are seeds 0 and 1 whole. A cut inside a
    // seed would make the resume run that seed again and move the line at which the two layouts
    // meet.
    ASSERT_EQ(lines.size(), 16u);
    std::string cut;
    for (std::size_t k = 0; k < 8; ++k)
        cut += lines[k] + "\n";
    writeFile(older / "results.jsonl", cut);
    std::vector<std::string> resume = sweep;
    resume.push_back("--resume");
    const tolvane_test::Outcome resumed = tolvane_test::runTolvaneIn(older, resume);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    const std::vector<std::string> mixed = splitLines(readFile(older / "results.jsonl"));
    ASSERT_EQ(mixed.size(), 16u);
    EXPECT_EQ(nlohmann::json::parse(mixed[7])["format_version"], 1);
    EXPECT_EQ(nlohmann::json::parse(mixed[8])["format_version"], 2);
    const std::vector<std::string> summary{"sweep-summary", "results.jsonl", "--format", "jsonl"};
    EXPECT_EQ(tolvane_test::runTolvaneIn(older, summary).out,
              tolvane_test::runTolvaneIn(today, summary).out);
}

// A sweep left alone gives the expected summary; then the same sweep is started and killed over
// and over on another file, and a last run completes it. The moments vary, so the test checks only
// what must hold wherever a kill lands: each seed's records once, and the same figures.
TEST(SweepCliTest, KilledAtRandomAndResumedGivesEverySeedOnceAndTheSameSummary) {
    TempFolder folder;
    const std::vector<std::string> base{"sweep",    "--seeds", "0-39",   "--attempts", "3000",
                                        "--stages", "6",       "--jobs", "4",          "--quiet"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = base;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    const std::string err = folder.file("err.txt");
    ASSERT_TRUE(runTolvane(with({"--out", folder.file("whole.jsonl")}), err).exitedWith(0));
    ASSERT_TRUE(
        runTolvane({"sweep-summary", "--csv", "--below", "40,60", folder.file("whole.jsonl")},
                   folder.file("whole.csv"))
            .exitedWith(0));
    // The bytes of one seed's records, about.
    const std::size_t seedBytes = readFile(folder.file("whole.jsonl")).size() / 40;

    // Each kill lands at a moment the sweep shows: while it reads the file it
    // resumes, or once the file has grown by a random length of up to three
    // seeds' records, at whatever point of a seed the other jobs then are.
    std::mt19937 random(2024);
    std::uniform_int_distribution<std::size_t> growth(1, 3 * seedBytes);
    const std::string cut = folder.file("cut.jsonl");
    int kills = 0;
    for (int round = 0; round < 60; ++round) {
        // In the first round no file exists yet, so --resume must also be accepted for a sweep
        // that has not begun.
        const std::size_t before = readFile(cut).size();
        // Rounds 1, 5, 9 and so on; round 0 has nothing to read yet. The growth target still
        // applies in these rounds, so the wait can end even if the moment of reading goes by
        // unseen.
        const bool whileReading = round % 4 == 1;
        const std::size_t target = before + growth(random);
        const pid_t pid = startTolvane(with({"--out", cut, "--resume"}), err);
        int status = 0;
        bool ended = false;
        // ended comes first in the ||, so waitpid is not called again once it has collected the
        // child, and status keeps what that one successful call wrote.
        ASSERT_TRUE(waitUntil([&] {
            ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
            return ended || (whileReading && tolvane_test::runsTolvane(pid) && hasOpen(pid, cut)) ||
                   readFile(cut).size() >= target;
        }));
        // The child is already collected here, so neither the kill nor waitForChild may follow:
        // its pid could belong to another process by now.
        if (ended) {
            // The sweep completed before the moment came.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(err);
            break;
        }
        ::kill(pid, SIGKILL);
        // The sweep can finish between the last look and the kill; it then ends with 0 and is
        // complete. Any other end but death by this signal is a failure.
        const auto end = waitForChild(pid);
        if (end.exitedWith(0)) break;
        ASSERT_EQ(end.signal, SIGKILL) << readFile(err);
        ++kills;
    }
    ASSERT_TRUE(runTolvane(with({"--out", cut, "--resume"}), err).exitedWith(0)) << readFile(err);
    // If the sweep completed within the first rounds, the checks below would say little about
    // kills, so a few must have landed.
    EXPECT_GT(kills, 3);

    const auto stages = seedStages(readFile(cut));
    const std::set<std::pair<std::uint32_t, int>> distinct(stages.begin(), stages.end());
    // 40 seeds of 6 stages. A seed run twice would lengthen the list, a seed lost would shorten
    // the set; together the two counts say that each stage is there exactly once.
    EXPECT_EQ(stages.size(), 240u);
    EXPECT_EQ(distinct.size(), 240u);
    ASSERT_TRUE(
        runTolvane({"sweep-summary", "--csv", "--below", "40,60", cut}, folder.file("cut.csv"))
            .exitedWith(0));
    EXPECT_EQ(readFile(folder.file("cut.csv")), readFile(folder.file("whole.csv")));
}

// A results file cut at any byte of its last seed resumes to the whole sweep.
// Cut just before its last line feed, its last line is whole: the resume adds
// the line feed and keeps the seed (the file then is the whole one, byte for
// byte); cut anywhere else in the seed, the seed runs again. Never is a record
// glued onto a line.
TEST(SweepCliTest, AFileCutInItsLastSeedResumesToTheWholeSweep) {
    TempFolder folder;
    // With one job no other seed is under way, so the last three lines belong to one seed and the
    // resumed file can be compared line by line.
    const std::vector<std::string> base{"sweep",    "--seeds", "0-5",    "--attempts", "400",
                                        "--stages", "3",       "--jobs", "1"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = base;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    ASSERT_TRUE(runTolvane(with({"--out", folder.file("whole.jsonl")}), folder.file("err.txt"))
                    .exitedWith(0));
    const std::string text = readFile(folder.file("whole.jsonl"));
    const std::string settings = readFile(tolvane::sweepSettingsPath(folder.file("whole.jsonl")));
    // The last seed's three lines start after the third line feed from the end.
    std::size_t lastSeed = text.size() - 1;
    // For "a\nb\nc\nd\n" lastSeed starts at 7, the final line feed, steps to 5, 3 and 1, and the
    // increment below puts it at 2, the first byte of b. Searching from lastSeed - 1 keeps rfind
    // from returning the same line feed again.
    for (int k = 0; k < 3; ++k)
        lastSeed = text.rfind('\n', lastSeed - 1);
    ++lastSeed;
    // size() - 2 skips the final line feed, so the search finds the one before the last line:
    // index 5 in the same example, and the line starts at 6.
    const std::size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    struct Cut {
        const char* what;
        std::size_t length;
        // True where only the final line feed is gone. The resumed file is then held to the
        // original bytes, in the other cases only to the same records.
        bool seedKept;
        bool byAnotherCommit = false; // of this release
    };
    const Cut cuts[] = {
        {"before the last line feed", text.size() - 1, true},
        {"inside the last line", lastLine + 10, false},
        {"after a whole line of the seed", lastLine, false},
        {"inside its first line", lastSeed + 1, false},
        {"at the start of the seed", lastSeed, false},
        {"at the start of the seed, by another build of this release", lastSeed, false, true},
    };
    std::string otherBuild = settings;
    const std::string ours = tolvane::version();
    // The version becomes the same release with a made-up build suffix. A resume has to accept
    // this, whereas the other release 0.0.1 in the test of bad input is refused.
    otherBuild.replace(otherBuild.find(ours), ours.size(),
                       tolvane::releaseOf(ours) + "+0123456789ab.dirty");
    // A seed that runs again takes another time, so "seconds" is dropped before comparing.
    // ordered_json keeps the keys in the order of the file, so a change in their order still
    // counts as a difference.
    auto untimed = [](const std::string& results) {
        std::vector<std::string> records;
        for (const std::string& line : splitLines(results)) {
            nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
            record.erase("seconds");
            records.push_back(record.dump());
        }
        return records;
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const std::string path = folder.file("cut.jsonl");
        writeFile(path, text.substr(0, cut.length));
        writeFile(tolvane::sweepSettingsPath(path), cut.byAnotherCommit ? otherBuild : settings);
        const std::string err = folder.file("resume.txt");
        ASSERT_TRUE(runTolvane(with({"--out", path, "--resume"}), err).exitedWith(0))
            << readFile(err);
        const std::string resumed = readFile(path);
        EXPECT_EQ(untimed(resumed), untimed(text));
        if (cut.seedKept) {
            // These bytes include the seconds of the first run, which a second run would hardly
            // repeat: equality shows that the seed was kept.
            EXPECT_EQ(resumed, text);
            EXPECT_NE(readFile(err).find("added the line feed that its last line lacked"),
                      std::string::npos)
                << readFile(err);
        }
    }
}

// The writer child of a killed sweep may still be completing a seed's records,
// holding the file's lock, when the next sweep resumes. A resume that read the
// file before then would run that seed a second time.
TEST(SweepCliTest, AResumeWaitsForAWriterThatStillHoldsTheFileLock) {
    TempFolder folder;
    const std::vector<std::string> base{"sweep", "--seeds",  "0-1", "--attempts",
                                        "500",   "--stages", "2",   "--quiet"};
    auto with = [&](const std::string& out, bool resume) {
        std::vector<std::string> all = base;
        all.insert(all.end(), {"--out", out});
        if (resume) all.push_back("--resume");
        return all;
    };
    const std::string err = folder.file("err.txt");
    ASSERT_TRUE(runTolvane(with(folder.file("whole.jsonl"), false), err).exitedWith(0));
    const std::vector<std::string> lines = splitLines(readFile(folder.file("whole.jsonl")));
    ASSERT_EQ(lines.size(), 4u); // two stages of each seed
    const std::string cut = folder.file("cut.jsonl");
    writeFile(cut, lines[0] + "\n" + lines[1] + "\n");
    writeFile(folder.file("cut.sweep.json"), readFile(folder.file("whole.sweep.json")));

    // O_CLOEXEC matters: a flock lock belongs to the open file, so a copy of fd inherited by the
    // sweep would keep the lock held after the close here, and the sweep would wait for itself.
    // O_APPEND puts the remaining records at the end of the file.
    const int fd = ::open(cut.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const pid_t pid = startTolvane(with(cut, true), err);
    // The resume has the file open once it has claimed it; the lock of the
    // records comes next.
    ASSERT_TRUE(waitUntil([&] { return tolvane_test::runsTolvane(pid) && hasOpen(pid, cut); }));
    const std::string rest = lines[2] + "\n" + lines[3] + "\n";
    // The second seed is completed while the lock is held, and the close that follows releases it.
    // A sweep that had read the file before waiting would know of one seed only and append the
    // other again.
    EXPECT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fd);
    EXPECT_TRUE(waitForChild(pid).exitedWith(0)) << readFile(err);
    // Even the timings agree, so the second seed was taken from the file and not run again.
    EXPECT_EQ(readFile(cut), readFile(folder.file("whole.jsonl")));
}

bool onPath(const char* tool) {
    // The shell's own lookup, which takes a path with slashes as well as a bare name. The name
    // goes into the command unquoted, so it must be a plain word.
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SweepCliTest, PlotOfShardsIsValidSvgThatRendersItsFiveLines) {
    if (!onPath("xmllint") || !onPath("rsvg-convert") || !onPath("/usr/bin/python3"))
        FAIL() << "xmllint, rsvg-convert or python3 is not installed (scripts/install-deps --test "
                  "installs it)";
    TempFolder folder;
    // shard[0] is the digit before the slash, so the files are s0.jsonl and s1.jsonl. The shards
    // part the 20 seeds between them; a seed found in both files would make plot refuse them, as a
    // case below shows.
    for (const char* shard : {"0/2", "1/2"})
        ASSERT_TRUE(
            runTolvane({"sweep", "--seeds", "0-19", "--attempts", "3000", "--shard", shard, "--out",
                        folder.file(std::string("s") + shard[0] + ".jsonl"), "--quiet"},
                       folder.file("err.txt"))
                .exitedWith(0));
    const std::string err = folder.file("err.txt");
    ASSERT_TRUE(runTolvane({"plot", "--sweep", folder.file("s0.jsonl"), folder.file("s1.jsonl"),
                            "-o", folder.file("plot.svg")},
                           err)
                    .exitedWith(0))
        << readFile(err);
    const std::string svg = readFile(folder.file("plot.svg"));
    EXPECT_NE(svg.find("20 seeds of 2 files"), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("href"), std::string::npos);
    // The chain stops at the first step that fails, and its status is the one checked. It goes
    // into bash -c within double quotes, so the single quotes reach the inner shell, where they
    // keep the # of the first colour from starting a comment. A folder path with a quote in it
    // would break the command.
    const std::string check =
        "cd '" + folder.path().string() +
        "' && xmllint --noout plot.svg && rsvg-convert plot.svg -o plot.png && "
        "/usr/bin/python3 '" TOLVANE_SOURCE_DIR "/tests/tools/check_results.py' "
        "png-lines plot.png '#0072B2,#D55E00,#009E73,#CC79A7' 20 760";
    EXPECT_EQ(std::system(("bash -c \"" + check + "\" >/dev/null").c_str()), 0);

    // Bad input: one line, status 2, and no results file is ever written.
    const std::string before = readFile(folder.file("s0.jsonl"));
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    // The first case names its own input as the output and must be refused before that file is
    // opened for writing, or the results would be lost. The others name x.svg, which must not
    // exist at the end.
    const Case cases[] = {
        {{"plot", "--sweep", folder.file("s0.jsonl"), "-o", folder.file("s0.jsonl")},
         "is read by this command"},
        {{"plot", "--sweep", folder.file("plot.svg"), "-o", folder.file("x.svg")},
         "no settings record beside it"},
        {{"plot", "--sweep", folder.file("s0.jsonl"), folder.file("s0.jsonl"), "-o",
          folder.file("x.svg")},
         "seed 0 is in"},
        {{"plot", "--sweep", "--run", "1", folder.file("s0.jsonl"), "-o", folder.file("x.svg")},
         "--run"},
        // Several files overlay reports; results files need --sweep.
        {{"plot", folder.file("s0.jsonl"), folder.file("s1.jsonl"), "-o", folder.file("x.svg")},
         "not a report"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(runTolvane(c.arguments, err).exitedWith(2)) << c.said << ": " << readFile(err);
        EXPECT_NE(readFile(err).find(c.said), std::string::npos) << readFile(err);
        EXPECT_EQ(splitLines(readFile(err)).size(), 1u) << readFile(err);
    }
    EXPECT_EQ(readFile(folder.file("s0.jsonl")), before);
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.svg")));
}

TEST(SweepCliTest, StopSignalsEndTheSweepWithWholeSeedsAndAResumeCompletesIt) {
    TempFolder folder;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string out = folder.file("stopped" + std::to_string(signal) + ".jsonl");
        const std::string err = folder.file("err" + std::to_string(signal) + ".txt");
        std::vector<std::string> arguments{"sweep", "--seeds",  "0-39", "--attempts",
                                           "2000",  "--stages", "3",    "--jobs",
                                           "3",     "--out",    out};
        const pid_t pid = startTolvane(arguments, err);
        // Once the first seed is in the file its lock is held here, so that
        // the sweep can write no more seeds until the signal has come: the
        // next seed to finish waits for the lock, which is announced.
        ASSERT_TRUE(waitForSize(out, 1));
        const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        // The result is kept and checked only after the signal and the close: an assertion here
        // would leave the test with the sweep still running and the lock still held.
        const bool waited = waitForText(err, "': another process holds its lock\n");
        ::kill(pid, signal);
        ::close(fd);
        ASSERT_TRUE(waited) << readFile(err);
        const auto end = waitForChild(pid);
        const std::string said = readFile(err);
        // The shell's figure for an end by a signal: 130 for SIGINT, 143 for SIGTERM.
        ASSERT_TRUE(end.exitedWith(128 + signal)) << said;
        ASSERT_FALSE(splitLines(said).empty());
        EXPECT_EQ(splitLines(said).back().rfind("tolvane: sweep: stopped by SIG", 0), 0u) << said;
        EXPECT_NE(said.find(" seeds; --resume runs the rest\n"), std::string::npos) << said;
        const auto stopped = seedStages(readFile(out));
        // 40 seeds of 3 stages would be 120 records. Fewer shows that the signal cut the sweep
        // short, and a multiple of 3 agrees with seeds being written in full or not at all.
        EXPECT_LT(stopped.size(), 120u);
        EXPECT_EQ(stopped.size() % 3, 0u) << "a seed is not whole";

        arguments.insert(arguments.end(), {"--resume", "--quiet"});
        ASSERT_TRUE(runTolvane(arguments, err).exitedWith(0)) << readFile(err);
        const auto stages = seedStages(readFile(out));
        EXPECT_EQ(std::set(stages.begin(), stages.end()).size(), 120u);
        EXPECT_EQ(stages.size(), 120u);
    }
}

// Runs the sweep with its stderr on a terminal and returns what the terminal got.
std::string onTerminal(const std::vector<std::string>& arguments) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no terminal";
    const std::string path = "/proc/self/fd/" + std::to_string(slave);
    // The callback has to run in the child, where it lays the terminal over the stderr first
    // opened on /dev/null; in the test's own process it would redirect the test's stderr.
    const pid_t pid = startTolvane(
        arguments, "/dev/null", [slave] { return ::dup2(slave, STDERR_FILENO) == STDERR_FILENO; });
    ::close(slave);
    std::string got;
    char buffer[4096];
    // Reading comes before waiting, since a sweep that has filled the terminal's buffer would
    // block and not end. The slave end held here is closed first: while it stayed open, the read
    // would go on waiting after the sweep had gone. Linux reports the closing of the last slave
    // end as an error, and n > 0 ends the loop on that too.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_TRUE(waitForChild(pid).exitedWith(0)) << got;
    return got;
}

TEST(SweepCliTest, ProgressIsOneLineOnATerminalPlainLinesElseAndNothingWhenQuiet) {
    TempFolder folder;
    // The sweep's live line, then one per seed running, rewritten in place.
    static const std::regex live(
        "tolvane: sweep: [0-9]+ of 80 seeds, [0-9hms]+ elapsed, (about [0-9hms]+ left|time left "
        "unknown), best [0-9.]+[^\r]*\r\n"
        "  seed [0-9]+: stage [0-9]+ \\([1-4] of 4\\), attempt [0-9]+ of [0-9]+, best [0-9.]+");
    // The line is drawn a few times a second: a sweep that ends before the
    // first is run again with more attempts until one shows it.
    std::string terminal;
    // Five tries at most: 10000, 40000, 160000, 640000 and 2560000 attempts. Each writes a file of
    // its own, as a sweep onto an existing file without --resume is refused.
    for (int attempts = 10000; attempts <= 2560000; attempts *= 4) {
        const std::string out = folder.file("tty-" + std::to_string(attempts) + ".jsonl");
        terminal = onTerminal({"sweep", "--seeds", "0-79", "--attempts", std::to_string(attempts),
                               "--stages", "4", "--jobs", "4", "--out", out});
        if (std::regex_search(terminal, live)) break;
    }
    EXPECT_TRUE(std::regex_search(terminal, live)) << terminal;
    EXPECT_NE(terminal.find("\x1b[J"), std::string::npos) << terminal;
    // The live lines are cleared and one line with the totals stays: the
    // terminal turns its line feed into "\r\n".
    const std::size_t totals = terminal.rfind("\x1b[Jtolvane: sweep: 80 of 80 seeds, 80 run in ");
    ASSERT_NE(totals, std::string::npos) << terminal;
    // The first line feed after the totals must be the last character of all, so the totals are
    // one line and nothing is drawn after them.
    EXPECT_EQ(terminal.find('\n', totals), terminal.size() - 1) << terminal;

    const std::vector<std::string> small{"sweep", "--seeds",  "0-9", "--attempts",
                                         "2000",  "--stages", "2"};
    auto run = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> all = small;
        all.insert(all.end(), {"--out", folder.file(name)});
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    ASSERT_TRUE(runTolvane(run("log.jsonl", {}), folder.file("log.txt")).exitedWith(0));
    const std::string log = readFile(folder.file("log.txt"));
    // The live lines are redrawn with carriage returns, so a log without one holds none of them.
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    ASSERT_FALSE(splitLines(log).empty());
    EXPECT_EQ(splitLines(log).back().rfind("tolvane: sweep: 10 of 10 seeds, 10 run in ", 0), 0u)
        << log;

    ASSERT_TRUE(
        runTolvane(run("quiet.jsonl", {"--quiet"}), folder.file("quiet.txt")).exitedWith(0));
    EXPECT_EQ(readFile(folder.file("quiet.txt")), "");
}

} // namespace
