// Several runs appending to one report at the same time: the file must still be
// whole texts only, and every run's texts must all be there, in its own order.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <sys/resource.h>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace tolvane_test;

struct Run {
    int seed;
    int attempts; // differs per run, so that the headers tell the runs apart
    int jobs;
};

// Six runs, two of them on threads, holding later stages back and writing
// their entries, one text per write, once the earlier stages are done.
const std::vector<Run> RUNS = {
    {21, 2000, 1}, {22, 2200, 1}, {23, 2400, 3}, {24, 2600, 1}, {25, 2800, 3}, {26, 3000, 1},
};

std::vector<std::string> runArguments(const Run& run, const std::string& report) {
    return {"--seed", std::to_string(run.seed), "--attempts", std::to_string(run.attempts),
            "--jobs", std::to_string(run.jobs), "--report",   report};
}

// The headers and entries of a report, without its separators.
std::vector<std::string> ownTexts(const ParsedReport& parsed) {
    std::vector<std::string> texts;
    for (const ReportText& text : parsed.texts)
        if (text.kind != TextKind::Separator) texts.push_back(text.text);
    return texts;
}

// Separators carry nothing that says whose they are. Checks that the shared
// file's separators can be handed out so that every run gets, between each two
// of its own texts, as many as its solo report has there: sweeping the file,
// each separator goes to the run whose next own text comes soonest (the
// earliest-deadline choice, which finds a hand-out whenever one exists).
// `owner[i]` is the run of shared text i, -1 for a separator; `needed[r][j]` is
// the number of separators run r has before its own text j (j = its count of
// own texts for those after the last).
std::string checkSeparators(const std::vector<int>& owner,
                            const std::vector<std::vector<int>>& needed) {
    const std::size_t runs = needed.size();
    // Where in the shared file each run's own texts are.
    std::vector<std::vector<std::size_t>> positions(runs);
    for (std::size_t i = 0; i < owner.size(); ++i)
        if (owner[i] >= 0) positions[static_cast<std::size_t>(owner[i])].push_back(i);

    std::vector<std::size_t> nextOwn(runs, 0);
    std::vector<int> open(runs);
    for (std::size_t r = 0; r < runs; ++r)
        open[r] = needed[r][0];
    auto deadline = [&](std::size_t r) {
        return nextOwn[r] < positions[r].size() ? positions[r][nextOwn[r]]
                                                : std::numeric_limits<std::size_t>::max();
    };
    for (std::size_t i = 0; i < owner.size(); ++i) {
        if (owner[i] >= 0) {
            const auto r = static_cast<std::size_t>(owner[i]);
            if (open[r] > 0)
                return "run " + std::to_string(r) + " lacks a separator before text " +
                       std::to_string(i);
            open[r] = needed[r][++nextOwn[r]];
            continue;
        }
        std::size_t chosen = runs;
        for (std::size_t r = 0; r < runs; ++r)
            if (open[r] > 0 && (chosen == runs || deadline(r) < deadline(chosen))) chosen = r;
        if (chosen == runs) return "separator " + std::to_string(i) + " belongs to no run";
        --open[chosen];
    }
    for (std::size_t r = 0; r < runs; ++r)
        if (open[r] > 0) return "run " + std::to_string(r) + " lacks its last separators";
    return "";
}

TEST(ReportConcurrencyTest, RunsAppendingToOneFileAtOnceNeverInterleaveInsideAText) {
    TempFolder folder;
    const std::size_t runs = RUNS.size();
    std::vector<std::vector<std::string>> solo;
    std::vector<std::vector<std::string>> shared;
    std::vector<std::string> errors;
    for (std::size_t r = 0; r < runs; ++r) {
        solo.push_back(runArguments(RUNS[r], folder.file("solo-" + std::to_string(r) + ".txt")));
        shared.push_back(runArguments(RUNS[r], folder.file("shared.txt")));
        errors.push_back(folder.file("stderr-" + std::to_string(r) + ".txt"));
    }
    // Each run alone, in its own file (at the same time, to save time).
    for (const ChildEnd& end : runTolvaneTogether(solo, errors))
        ASSERT_TRUE(end.exitedWith(0));

    // Own texts of each run: headers and entries, each of which belongs to one run.
    std::map<std::string, int> ownerOf;
    std::vector<std::vector<std::string>> soloTexts(runs);
    std::vector<std::vector<int>> separatorsBefore(runs);
    for (std::size_t r = 0; r < runs; ++r) {
        const ParsedReport parsed =
            parseWholeReport(readFile(folder.file("solo-" + std::to_string(r) + ".txt")));
        separatorsBefore[r].push_back(0);
        for (const ReportText& text : parsed.texts) {
            if (text.kind == TextKind::Separator) {
                ++separatorsBefore[r].back();
                continue;
            }
            ASSERT_TRUE(ownerOf.emplace(text.text, static_cast<int>(r)).second)
                << "two runs wrote the same text; choose other seeds:\n"
                << text.text;
            soloTexts[r].push_back(text.text);
            separatorsBefore[r].push_back(0);
        }
        ASSERT_GT(soloTexts[r].size(), 20u);
    }

    // All runs at once into one file.
    for (const ChildEnd& end : runTolvaneTogether(shared, errors))
        ASSERT_TRUE(end.exitedWith(0));
    const ParsedReport parsed = parseWholeReport(readFile(folder.file("shared.txt")));
    ASSERT_EQ(parsed.problem, "");

    std::vector<int> owner;
    std::vector<std::vector<std::string>> seen(runs);
    int ownerChanges = 0;
    int lastOwner = -1;
    for (const ReportText& text : parsed.texts) {
        if (text.kind == TextKind::Separator) {
            owner.push_back(-1);
            continue;
        }
        const auto found = ownerOf.find(text.text);
        ASSERT_NE(found, ownerOf.end()) << "a text no run wrote alone:\n" << text.text;
        owner.push_back(found->second);
        seen[static_cast<std::size_t>(found->second)].push_back(text.text);
        if (lastOwner >= 0 && found->second != lastOwner) ++ownerChanges;
        lastOwner = found->second;
    }
    for (std::size_t r = 0; r < runs; ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        EXPECT_TRUE(seen[r] == soloTexts[r]) << "the run's texts are missing or out of order";
    }
    EXPECT_EQ(checkSeparators(owner, separatorsBefore), "");
    // The runs' texts alternate in the file many times, or they did not overlap.
    EXPECT_GT(ownerChanges, static_cast<int>(runs));
}

// Runs under file-size limits, which they reach at different moments, share
// the file with runs that have none. A run whose write crosses its limit takes
// its partial text back; the file stays whole texts, and the unlimited runs'
// texts are all there.
TEST(ReportConcurrencyTest, RunsStoppedByTheirFileSizeLimitLeaveOnlyWholeTexts) {
    TempFolder folder;
    const std::string report = folder.file("shared.txt");
    // Every other run is limited, each below the size of its own report alone
    // (over 17000 bytes), so that it must stop, at a moment that depends on
    // how far the others have got. 0: no limit.
    std::vector<std::size_t> limits;
    for (std::size_t r = 0; r < RUNS.size(); ++r)
        limits.push_back(r % 2 == 0 ? 0 : 2000 * (r + 1));

    // The texts of each unlimited run alone.
    std::vector<std::vector<std::string>> solo;
    std::vector<std::string> soloErrors;
    std::vector<std::size_t> unlimited;
    for (std::size_t r = 0; r < RUNS.size(); ++r) {
        if (limits[r] != 0) continue;
        unlimited.push_back(r);
        solo.push_back(runArguments(RUNS[r], folder.file("solo-" + std::to_string(r) + ".txt")));
        soloErrors.push_back(folder.file("stderr-solo-" + std::to_string(r) + ".txt"));
    }
    for (const ChildEnd& end : runTolvaneTogether(solo, soloErrors))
        ASSERT_TRUE(end.exitedWith(0));

    std::vector<pid_t> pids;
    for (std::size_t r = 0; r < RUNS.size(); ++r) {
        // A limit of 0 stands for none.
        std::function<bool()> setLimit;
        if (limits[r] != 0) setLimit = limitFileSize(static_cast<rlim_t>(limits[r]));
        pids.push_back(startTolvane(runArguments(RUNS[r], report),
                                    folder.file("stderr-" + std::to_string(r) + ".txt"), setLimit));
    }
    for (std::size_t r = 0; r < RUNS.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        const ChildEnd end = waitForChild(pids[r]);
        const std::string error = readFile(folder.file("stderr-" + std::to_string(r) + ".txt"));
        if (limits[r] == 0) {
            EXPECT_TRUE(end.exitedWith(0)) << error;
        } else {
            EXPECT_TRUE(end.exitedWith(1)) << "exit " << end.exitCode << ", signal " << end.signal;
            EXPECT_EQ(error, "tolvane: cannot write report '" + report + "': File too large\n");
        }
    }
    const ParsedReport shared = parseWholeReport(readFile(report));
    for (std::size_t r : unlimited) {
        SCOPED_TRACE("run " + std::to_string(r));
        const std::vector<std::string> own =
            ownTexts(parseWholeReport(readFile(folder.file("solo-" + std::to_string(r) + ".txt"))));
        const std::set<std::string> ownSet(own.begin(), own.end());
        std::vector<std::string> seen;
        for (const std::string& text : ownTexts(shared))
            if (ownSet.count(text) > 0) seen.push_back(text);
        EXPECT_TRUE(seen == own) << "the run's texts are missing or out of order";
    }
}

} // namespace
