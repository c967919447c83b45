// Reports as runs may leave them and as readers must not misread them: cut at
// any byte, or written by two runs at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "experiment/run_experiment.hpp"
#include "results/audit.hpp"
#include "results/report_reader.hpp"
#include "support/files.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using tolvane_test::parseWholeReport;
using tolvane_test::readFile;
using tolvane_test::ReportText;
using tolvane_test::TempFolder;
using tolvane_test::TextKind;

std::string smallReport(std::uint32_t seed, int stages) {
    TempFolder folder;
    ExperimentSettings settings;
    settings.attemptsPerStage = 3000;
    settings.stages = stages;
    RunOptions options;
    options.seed = seed;
    options.reportPath = folder.file("report.txt");
    EXPECT_FALSE(runExperiment(settings, options).failure);
    return readFile(options.reportPath);
}

std::size_t entriesOf(const Report& report) {
    std::size_t count = 0;
    for (const ReportRun& run : report.runs)
        for (const ReportStage& stage : run.stages)
            count += stage.entries.size();
    return count;
}

// One rule for a file that ends inside a text: once the file's first header
// is whole, a cut anywhere reads as far as the last whole text, the run it
// falls in incomplete; a cut inside the first header is no report.
TEST(HostileReports, ACutAtAnyByteAfterTheFirstHeaderReadsAsAnIncompleteRun) {
    const std::string one = smallReport(5, 2);
    const std::string bytes = one + smallReport(6, 2);
    const auto texts = parseWholeReport(bytes).texts;
    const std::size_t firstHeaderEnd = texts[0].text.size();
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Result<Report> reading = readReport(bytes.substr(0, cut));
        if (cut < firstHeaderEnd) {
            ASSERT_FALSE(reading);
            EXPECT_NE(reading.failure().message.find("not a report"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(reading) << reading.failure().line << ": " << reading.failure().message;
        std::size_t whole = 0; // entries whose text ends by the cut
        bool atBoundary = false;
        std::size_t headers = 0;
        for (const ReportText& text : texts) {
            if (text.offset < cut) headers += text.kind == TextKind::Header ? 1 : 0;
            if (text.offset + text.text.size() <= cut && text.kind == TextKind::Entry) ++whole;
            atBoundary |= text.offset + text.text.size() == cut && text.kind == TextKind::Separator;
        }
        EXPECT_EQ(entriesOf(*reading), whole);
        ASSERT_EQ(reading->runs.size(), headers);
        if (!atBoundary) {
            EXPECT_FALSE(reading->runs.back().complete);
        }
        if (cut > one.size()) {
            EXPECT_TRUE(reading->runs.front().complete);
        }
    }
}

// Two runs whose texts interleave, as two runs appending to one report at
// once leave them: the reader never returns a table other than the runs'
// own; it reads them apart when they follow each other and otherwise refuses
// the file at the line where the texts stop making sense.
TEST(HostileReports, InterleavedRunsAreReadApartOrRefusedNeverMisread) {
    const std::string a = smallReport(11, 3);
    const std::string b = smallReport(12, 3);
    const auto textsA = parseWholeReport(a).texts;
    const auto textsB = parseWholeReport(b).texts;
    const Result<Report> alone = readReport(a + b);
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->runs.size(), 2u);

    std::mt19937 random(23);
    int refused = 0;
    for (int round = 0; round < 200; ++round) {
        // A random merge of the two runs' texts, each run's in its own order;
        // the first rounds start B right after A's header, as runs started
        // together do.
        std::string merged;
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < textsA.size() || j < textsB.size()) {
            const bool fromA =
                j == textsB.size() || (i < textsA.size() && (i == 0 || random() % 2 == 0));
            merged += fromA ? textsA[i++].text : textsB[j++].text;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const Result<Report> reading = readReport(merged);
        if (!reading) {
            ++refused;
            EXPECT_NE(reading.failure().message.find("at the same time"), std::string::npos)
                << reading.failure().line << ": " << reading.failure().message;
            EXPECT_GT(reading.failure().line, 14);
            continue;
        }
        // Read: it must be the two runs as they are.
        ASSERT_EQ(reading->runs.size(), 2u) << merged;
        for (std::size_t r = 0; r < 2; ++r) {
            const auto& got = reading->runs[r].stages;
            const auto& want = alone->runs[r].stages;
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t s = 0; s < got.size(); ++s) {
                ASSERT_EQ(got[s].entries.size(), want[s].entries.size());
                for (std::size_t e = 0; e < got[s].entries.size(); ++e)
                    EXPECT_EQ(got[s].entries[e].listing, want[s].entries[e].listing);
            }
        }
    }
    EXPECT_GT(refused, 150);
}

// A jump to a target that no run draws (the generator's are 0 to the count
// less one) is named at its line, whatever the score says.
TEST(HostileReports, AuditNamesAJumpNoRunCanWrite) {
    const std::string report = smallReport(9, 3);
    std::vector<std::string> lines = tolvane_test::splitLines(report);
    const Result<Report> clean = readReport(report);
    ASSERT_TRUE(clean);
    EXPECT_TRUE(auditReport(*clean).findings.empty());
    // An entry's jump, and the count of its program.
    std::size_t at = 0;
    std::size_t count = 0;
    for (const ReportStage& stage : clean->runs[0].stages)
        for (const ReportEntry& entry : stage.entries)
            for (std::size_t k = 0; k < entry.instructions.size() && at == 0; ++k)
                if (entry.instructions[k].kind == 'I') {
                    at = static_cast<std::size_t>(entry.listingLine + 3) + k;
                    count = entry.instructions.size();
                }
    ASSERT_NE(at, 0u);
    for (const std::string& target : {std::to_string(count), std::string("99999")}) {
        SCOPED_TRACE(target);
        std::vector<std::string> changed = lines;
        std::string& line = changed[at];
        ASSERT_NE(line.find(" goto "), std::string::npos) << line;
        line = line.substr(0, line.find(" goto ") + 6) + target + ";";
        std::string bytes;
        for (const std::string& text : changed)
            bytes += text + "\n";
        const Result<Report> reading = readReport(bytes);
        ASSERT_TRUE(reading) << reading.failure().message;
        bool named = false;
        for (const AuditFinding& finding : auditReport(*reading).findings)
            named |= finding.line == static_cast<int>(at) + 1 &&
                     finding.message.find("jumps to " + target) != std::string::npos;
        EXPECT_TRUE(named);
    }
}

} // namespace
} // namespace tolvane
