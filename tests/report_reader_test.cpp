// Reading reports back and auditing them: every kind of run reads back entry
// for entry and re-scores exactly; a changed report is caught at its line; a
// file that is no report is refused at its first foreign line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/report_text.hpp"
#include "experiment/run_experiment.hpp"
#include "generation/random_source.hpp"
#include "results/audit.hpp"
#include "results/listing_reader.hpp"
#include "results/report_reader.hpp"
#include "support/failure_text.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using tolvane_test::readFile;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;

// The entries of a run as the observer hears them.
struct Entry {
    int stage;
    int attempt;
    std::string listing;
};
// Keeps what a run announced, in order of arrival, as the yardstick for what is later read from
// its report. The listing goes into a string of the entry's own, so it stays valid after the
// callback. The vector has no lock, so events have to arrive one at a time, also in runs with
// several jobs.
class EntryRecorder final : public RunObserver {
  public:
    void improvement(const ImprovementEvent& event) override {
        entries.push_back({event.stageSize, event.attempt, event.listing});
    }
    std::vector<Entry> entries;
};

// Undoes splitLines for a text that ends with a line feed: every line gets one, the last too, so
// an unedited report comes back byte for byte.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

// Appends runs of several kinds to one report: seeds, other series, step
// limits, stage counts and jobs.
struct ManyRuns {
    // Declared before path, which is initialised from it.
    TempFolder folder;
    std::string path = folder.file("report.txt");
    // One list for each run, in the order of the kinds table, so runs[r] belongs to the run at
    // index r of the report.
    std::vector<std::vector<Entry>> runs;

    ManyRuns() {
        struct Kind {
            std::uint32_t seed;
            const char* inputs;
            const char* outputs;
            int stepLimit;
            int stages;
            int jobs;
        };
        // The tests below rely on single rows. The second must keep its input series, its step
        // limit of 20 and its 5 stages, and needs two entries in the stage of 10 to be cut there.
        // The fourth needs a second stage, in which a foreign line is planted.
        const Kind kinds[] = {
            {1, INPUT_SERIES_TEXT, OUTPUT_SERIES_TEXT, 130, 12, 1},
            {2, "0,1,2,3,", "1,3,5,7,", 20, 5, 4},
            {3, "-5,10,7,", "25,100,49,", 300, 3, 2},
            {4, INPUT_SERIES_TEXT, OUTPUT_SERIES_TEXT, 1, 2, 1},
            {5, INPUT_SERIES_TEXT, OUTPUT_SERIES_TEXT, 130, 12, 12},
        };
        for (const Kind& kind : kinds) {
            ExperimentSettings settings;
            RunOptions options;
            options.seed = kind.seed;
            settings.attemptsPerStage = 4000;
            settings.inputSeries = kind.inputs;
            settings.outputSeries = kind.outputs;
            settings.stepLimit = kind.stepLimit;
            settings.stages = kind.stages;
            options.jobs = kind.jobs;
            options.reportPath = path;
            EntryRecorder recorder;
            // EXPECT and not ASSERT, since the ASSERT macros return from the function and cannot
            // be used in a constructor. A failed run is still recorded, which keeps the indexes in
            // step.
            EXPECT_FALSE(runExperiment(settings, options, nullptr, &recorder).failure);
            runs.push_back(recorder.entries);
        }
    }
};

TEST(ReportReader, ManyRunsReadBackEntryForEntryAndAuditExactly) {
    const ManyRuns many;
    const std::string bytes = readFile(many.path);
    const Result<Report> reading = readReport(bytes);
    ASSERT_TRUE(reading) << reading.failure().line << ": " << reading.failure().message;
    const Report& report = *reading;
    ASSERT_EQ(report.runs.size(), many.runs.size());
    const std::vector<std::string> lines = splitLines(bytes);
    std::size_t total = 0;
    for (std::size_t r = 0; r < report.runs.size(); ++r) {
        const ReportRun& run = report.runs[r];
        SCOPED_TRACE("run " + std::to_string(run.number));
        EXPECT_TRUE(run.complete) << run.incompleteReason;
        // Line numbers in a report count from 1 and the vector from 0, hence the subtraction here
        // and in the checks below.
        EXPECT_EQ(lines[static_cast<std::size_t>(run.line) - 1], report_line::TITLE);
        // The reader nests entries in stages while the recorder has one flat list, so the stages
        // are flattened in order first. The pointers stay valid because the report is not changed
        // afterwards.
        std::vector<const ReportEntry*> entries;
        for (const ReportStage& stage : run.stages)
            for (const ReportEntry& entry : stage.entries)
                entries.push_back(&entry);
        ASSERT_EQ(entries.size(), many.runs[r].size());
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const ReportEntry& entry = *entries[e];
            EXPECT_EQ(entry.stageSize, many.runs[r][e].stage);
            EXPECT_EQ(entry.attempt, many.runs[r][e].attempt);
            EXPECT_EQ(entry.listing, many.runs[r][e].listing);
            EXPECT_EQ(tolvane_test::failureText(entry.listingProblem), "");
            // The line numbers point at the entry's own lines.
            const std::string attemptLine = "======= " + std::to_string(entry.stageSize) +
                                            " Instrucciones ======= [" +
                                            std::to_string(entry.attempt) + "]";
            EXPECT_EQ(lines[static_cast<std::size_t>(entry.line) - 1], attemptLine);
            EXPECT_EQ(lines[static_cast<std::size_t>(entry.listingLine) - 1],
                      "float fSerVivo(float X)");
        }
        total += entries.size();
    }
    EXPECT_EQ(report.runs[1].settings.inputSeries, "0,1,2,3,");
    EXPECT_EQ(report.runs[1].settings.stepLimit, 20);
    EXPECT_EQ(report.runs[1].stages.size(), 5u);
    EXPECT_EQ(report.runs[2].settings.attemptsPerStage, 4000);

    // An entry counts as exact when its listing, run again, gives the printed score, so exact must
    // equal the number of entries. The notes must be empty as all five runs are complete; a run
    // cut short would add one.
    const AuditResult audit = auditReport(report);
    for (const AuditFinding& finding : audit.findings)
        ADD_FAILURE() << finding.line << ": " << finding.message;
    EXPECT_EQ(audit.runs, 5);
    EXPECT_EQ(audit.entries, static_cast<int>(total));
    EXPECT_EQ(audit.exact, static_cast<int>(total));
    EXPECT_TRUE(audit.notes.empty());
}

// The reader hands out runs one at a time: it has read no further into the
// file than the start of the next run when it gives a run, gives the runs
// readReport gives, and fails where readReport fails, after the runs before.
TEST(ReportReader, GivesRunsOneAtATimeReadingNoFurtherThanTheNextRun) {
    const ManyRuns many;
    const std::string bytes = readFile(many.path);
    const Result<Report> whole = readReport(bytes);
    ASSERT_TRUE(whole) << whole.failure().message;
    ReportReader reader(bytes);
    for (std::size_t r = 0; r < whole->runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r + 1));
        Result<std::optional<ReportRun>> run = reader.next();
        // Two conditions in one: the Result holds no failure, and the optional inside it holds a
        // run. An empty optional without failure means the end of the file.
        ASSERT_TRUE(run && *run);
        const ReportRun& expected = whole->runs[r];
        EXPECT_EQ((*run)->number, expected.number);
        EXPECT_EQ((*run)->line, expected.line);
        ASSERT_EQ((*run)->stages.size(), expected.stages.size());
        // The last listing of the last stage is compared to show that the run was handed out whole
        // and not just begun.
        EXPECT_EQ((*run)->stages.back().entries.back().listing,
                  expected.stages.back().entries.back().listing);
        // The next run's title and a separator's worth of lines, no more.
        if (r + 1 < whole->runs.size()) {
            EXPECT_LE(reader.lineCount(), whole->runs[r + 1].line + 4);
        }
    }
    // After the last run the reader reports success with an empty optional, and only then must its
    // line count match that of the whole report.
    Result<std::optional<ReportRun>> end = reader.next();
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
    EXPECT_EQ(reader.lineCount(), whole->lineCount);

    // A foreign line inside the fourth run.
    std::vector<std::string> lines = splitLines(bytes);
    const auto foreign = static_cast<std::size_t>(whole->runs[3].stages[1].line + 2);
    lines[foreign - 1] = "not a line of a report";
    const std::string changed = joinLines(lines);
    const Result<Report> refused = readReport(changed);
    ASSERT_FALSE(refused);
    ReportReader streamed(changed);
    // readReport refuses the whole file, yet the streaming reader still gives the three runs that
    // stand before the foreign line.
    for (int r = 0; r < 3; ++r) {
        const Result<std::optional<ReportRun>> run = streamed.next();
        ASSERT_TRUE(run && *run);
    }
    // Asked twice, because a failure has to last: the second call must repeat the same line and
    // message and not read on behind the foreign line.
    for (int again = 0; again < 2; ++again) {
        const Result<std::optional<ReportRun>> failed = streamed.next();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.failure().line, refused.failure().line);
        EXPECT_EQ(failed.failure().message, refused.failure().message);
        EXPECT_EQ(failed.failure().line, static_cast<int>(foreign));
    }
}

TEST(ReportAudit, RunsOfManySeedsReScoreExactly) {
    TempFolder folder;
    ExperimentSettings settings;
    settings.attemptsPerStage = 1500;
    RunOptions options;
    options.jobs = 4;
    options.reportPath = folder.file("seeds.txt");
    int entries = 0;
    for (std::uint32_t seed = 1000; seed < 1040; ++seed) {
        // Spreads 40 consecutive numbers out to seeds from 7919000 to 8227841, all distinct and
        // well inside 32 bits.
        options.seed = seed * 7919u;
        // A new recorder for each run, so that its size adds only that run's entries to the sum.
        // The report, in contrast, is one file that all 40 runs append to.
        EntryRecorder recorder;
        ASSERT_FALSE(runExperiment(settings, options, nullptr, &recorder).failure);
        entries += static_cast<int>(recorder.entries.size());
    }
    const Result<Report> reading = readReport(readFile(options.reportPath));
    ASSERT_TRUE(reading) << reading.failure().message;
    const AuditResult audit = auditReport(*reading);
    for (const AuditFinding& finding : audit.findings)
        ADD_FAILURE() << finding.line << ": " << finding.message;
    EXPECT_EQ(audit.runs, 40);
    EXPECT_EQ(audit.entries, entries);
    EXPECT_EQ(audit.exact, entries);
}

TEST(ReportReader, ARunCutShortIsIncompleteNotAnError) {
    const ManyRuns many;
    const std::string bytes = readFile(many.path);
    // Cut inside the stage of 10 of the second run: after a whole text, and
    // inside an entry's text, and inside one line of it.
    const std::size_t second = bytes.find(report_line::TITLE, 1);
    // Searching from the second title skips the stage of 10 of the first run. The next search
    // starts one byte later, to find the second entry of the same stage and not the first again.
    const std::size_t stage10 = bytes.find("======= 10 Instrucciones", second);
    const std::size_t nextEntry = bytes.find("======= 10 Instrucciones", stage10 + 1);
    // The first cut leaves the first entry of the stage whole. The second falls among its last
    // instructions, as "return Y;", the brace and the blank lines take only the final 14 bytes.
    // The third ends in its score line: with a one-digit attempt the line before it takes 37 bytes
    // with its line feed, so byte 40 is 3 bytes in.
    for (const std::size_t cut : {nextEntry, nextEntry - 30, stage10 + 40}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Result<Report> reading = readReport(bytes.substr(0, cut));
        ASSERT_TRUE(reading) << reading.failure().message;
        ASSERT_EQ(reading->runs.size(), 2u);
        const ReportRun& run = reading->runs[1];
        EXPECT_TRUE(reading->runs[0].complete);
        EXPECT_FALSE(run.complete);
        // A cut inside the first entry of the stage of 10 leaves that stage no entry.
        ASSERT_EQ(run.stages.size(), cut == nextEntry ? 2u : 1u);
        const AuditResult audit = auditReport(*reading);
        EXPECT_TRUE(audit.findings.empty());
        // A partial entry is dropped, not counted as a mismatch: whatever entries remain must
        // still re-score exactly, and the cut itself shows up as one note that names the run.
        EXPECT_EQ(audit.exact, audit.entries);
        ASSERT_EQ(audit.notes.size(), 1u);
        EXPECT_NE(audit.notes[0].find("run 2"), std::string::npos) << audit.notes[0];
    }
    // A killed run followed by a new run: both read, the first incomplete.
    const std::string killedThenNew = bytes.substr(0, nextEntry) + bytes.substr(second);
    // The joined text holds run 1, the cut run 2, and then runs 2 to 5 whole, which makes six
    // runs, one more than were recorded. The whole copy of run 2 therefore stands at index 2.
    const Result<Report> reading = readReport(killedThenNew);
    ASSERT_TRUE(reading) << reading.failure().message;
    ASSERT_EQ(reading->runs.size(), many.runs.size() + 1);
    EXPECT_FALSE(reading->runs[1].complete);
    EXPECT_TRUE(reading->runs[2].complete);
    EXPECT_TRUE(auditReport(*reading).findings.empty());
}

// One change to a report and the line where the audit must name it.
TEST(ReportAudit, AChangedReportIsCaughtAtTheRightLine) {
    TempFolder folder;
    ExperimentSettings settings;
    settings.attemptsPerStage = 20000;
    settings.stages = 3;
    RunOptions options;
    options.seed = 99;
    options.reportPath = folder.file("report.txt");
    ASSERT_FALSE(runExperiment(settings, options).failure);
    const std::vector<std::string> lines = splitLines(readFile(options.reportPath));
    // Line indexes (from 0) of the attempt lines of the first stage with four entries.
    std::vector<std::size_t> attempts;
    // Tries the stages of 5, 10 and 15 until one has four entries. The step of the loop is also
    // taken after the stage that ends it, which the subtraction below takes back: found at 10,
    // size leaves the loop as 15 and becomes 10 again.
    int size = 5;
    for (; size <= 15 && attempts.size() < 4; size += 5) {
        attempts.clear();
        // The leading equals signs belong to the prefix, so the search for 5 does not match an
        // attempt line of 15.
        const std::string prefix = "======= " + std::to_string(size) + " Instrucciones";
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) attempts.push_back(i);
    }
    size -= 5;
    // Four entries are needed although only the second and third are swapped: the start of the
    // fourth marks the end of the third.
    ASSERT_GE(attempts.size(), 4u);
    const std::size_t entry = attempts[1];     // attempt, score, then the listing
    const std::size_t instruction = entry + 6; // the listing's first instruction

    // One edit and what the audit must say of it. apply changes a copy of the lines in place; line
    // is the index in the edited report, which differs from the original one where entries move;
    // says is a part of the expected message.
    struct Change {
        const char* what;
        std::function<void(std::vector<std::string>&)> apply;
        std::size_t line; // from 0
        const char* says;
    };
    // The lambdas hold references to entry, instruction, attempts and size and run only in the
    // loop below, so those variables must keep their values until then.
    const std::vector<Change> changes = {
        {"one digit of a score",
         [&](auto& l) {
             std::string& score = l[entry + 1];
             // Picks the last digit before the decimal point. It goes up by one, except that 9
             // goes down to 8, so the line keeps its length and still reads as a number: 12
             // becomes 13, 19 becomes 18.
             const std::size_t digit = score.find('.') - 1;
             score[digit] = score[digit] == '9' ? '8' : static_cast<char>(score[digit] + 1);
         },
         entry + 1, "re-scored"},
        // Ending every run at once leaves Y at 0 for a score of 91, above
        // that of any entry but a stage's first.
        {"one instruction", [&](auto& l) { l[instruction] = "1: if( X > 0 ) goto 0;"; }, entry + 1,
         "re-scored"},
        {"an instruction that does not read", [&](auto& l) { l[instruction] = "1: Y = X+q;"; },
         instruction, "does not read back"},
        {"two entries swapped",
         [&](auto& l) {
             // Entries 2 and 3 of the stage, each from its attempt line to the next.
             std::vector<std::string> swapped(l.begin(), l.begin() + attempts[1]);
             // With entries starting at 18, 33, 48 and 63, the third is put at 33 and the second
             // follows at 33 + (63 - 48) = 48, the line where the audit must object.
             swapped.insert(swapped.end(), l.begin() + attempts[2], l.begin() + attempts[3]);
             swapped.insert(swapped.end(), l.begin() + attempts[1], l.begin() + attempts[2]);
             swapped.insert(swapped.end(), l.begin() + attempts[3], l.end());
             l = swapped;
         },
         // Entry 2 now follows entry 3, whose attempt is later.
         attempts[1] + (attempts[3] - attempts[2]), "does not follow"},
        {"an entry's stage size",
         [&](auto& l) {
             // Only the size in the attempt line changes, for example from 5 to 10; the entry
             // stays where it is, among those of the old size. The trailing space in the pattern
             // makes the replacement cover the whole number.
             const std::string from = "======= " + std::to_string(size) + " ";
             l[entry].replace(0, from.size(), "======= " + std::to_string(size + 5) + " ");
         },
         entry, "in the stage of"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Each change starts from the untouched lines, so no edit can hide or cause the finding of
        // another.
        std::vector<std::string> changed = lines;
        change.apply(changed);
        const Result<Report> reading = readReport(joinLines(changed));
        // Every edited report must still be readable, even the one with the broken instruction:
        // the reader accepts it, and naming the problem is left to the audit.
        ASSERT_TRUE(reading) << reading.failure().message;
        const AuditResult audit = auditReport(*reading);
        ASSERT_FALSE(audit.findings.empty());
        // The change is named at its line; other checks may name more (a
        // moved entry is also no mutation of the one it now follows).
        bool named = false;
        std::string all;
        for (const AuditFinding& finding : audit.findings) {
            // One finding has to match in both line and wording. A right line in one finding and
            // the right words in another do not count. The +1 turns the index into a line number.
            named |= finding.line == static_cast<int>(change.line) + 1 &&
                     finding.message.find(change.says) != std::string::npos;
            all += std::to_string(finding.line) + ": " + finding.message + "\n";
        }
        EXPECT_TRUE(named) << all;
    }
}

TEST(ReportReader, AFileThatIsNoReportIsRefusedAtItsFirstForeignLine) {
    TempFolder folder;
    ExperimentSettings settings;
    settings.attemptsPerStage = 2000;
    settings.stages = 2;
    RunOptions options;
    options.seed = 7;
    options.reportPath = folder.file("report.txt");
    ASSERT_FALSE(runExperiment(settings, options).failure);
    const std::string report = readFile(options.reportPath);
    // Where the first entry starts, after the header and its separator.
    const std::size_t firstEntry = report.find("======= 5 Instrucciones");
    const std::size_t thirdLine = report.find('\n', report.find('\n') + 1) + 1;
    struct Case {
        const char* what;
        std::string bytes;
        int line;
        const char* says;
    };
    // The binary case passes its length of 8 because a string made from the bare literal would
    // stop at the first zero byte. Its first escape is closed before "ELF" as E is a hex digit and
    // would be drawn into it. In the last case the header's 14 lines and the separator's 4 come
    // first, so the inserted line is number 19.
    const Case cases[] = {
        {"empty", "", 1, "empty"},
        {"foreign text", "hello\nworld\n", 1, "'hello'"},
        {"binary",
         std::string("\x7F"
                     "ELF\x02\x01\x00\x00",
                     8),
         // The bytes as they are: the message is escaped where it is printed.
         1,
         "\x7F"
         "ELF"},
        {"header cut between lines", report.substr(0, thirdLine), 3, "ends where"},
        {"header cut inside a line", report.substr(0, thirdLine + 5), 3, "ends inside"},
        {"a header line changed",
         report.substr(0, thirdLine) + "Intentos: many\n" +
             report.substr(report.find('\n', thirdLine) + 1),
         3, "output series"},
        {"a foreign line before the first entry",
         report.substr(0, firstEntry) + "oops\n" + report.substr(firstEntry), 19, "'oops'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<Report> reading = readReport(c.bytes);
        ASSERT_FALSE(reading);
        EXPECT_EQ(reading.failure().line, c.line) << reading.failure().message;
        EXPECT_NE(reading.failure().message.find(c.says), std::string::npos)
            << reading.failure().message;
        // A message has to stay on one line, also when it quotes the text it refuses.
        EXPECT_EQ(reading.failure().message.find('\n'), std::string::npos);
    }
}

TEST(ListingReader, GeneratedProgramsListBackAsTheyWereListed) {
    RandomSource random;
    // A fixed seed makes all 2000 programs the same in every run of the test, so a failure can be
    // repeated.
    random.seed(12345);
    Program program;
    // Only this program gets its pool filled. The other one never generates; it just receives the
    // instructions read back.
    program.generator.fillPool(POOL_DIGIT_SLOTS, POOL_X_SLOTS, POOL_PAREN_SLOTS);
    Program again;
    char listing[LISTING_BUFFER_SIZE];
    char relisted[LISTING_BUFFER_SIZE];
    for (int round = 0; round < 2000; ++round) {
        program.generate(true, 60, GENERATION_SETTINGS, random);
        program.writeListing(listing, sizeof listing);
        const std::vector<std::string> lines = splitLines(listing);
        // Turns the lines into views for the reader without copying their text, so lines has to
        // outlive the call.
        const Result<std::vector<Instruction>> read = readListing({lines.begin(), lines.end()});
        ASSERT_TRUE(read) << listing;
        ASSERT_EQ(read->size(), static_cast<std::size_t>(program.count));
        again.count = program.count;
        // Instructions are numbered from 1 in a Program but from 0 in the vector that was read, so
        // instruction 1 is compared with element 0.
        for (int k = 1; k <= program.count; ++k) {
            const Instruction& in = program.instructions[k];
            const Instruction& out = (*read)[static_cast<std::size_t>(k) - 1];
            EXPECT_EQ(out.kind, in.kind);
            EXPECT_EQ(out.variable, in.variable);
            EXPECT_STREQ(out.expression, in.expression);
            // An assignment lists neither a comparison nor a jump target, so there is nothing to
            // read back into these two fields.
            if (in.kind == 'I') {
                EXPECT_EQ(out.comparison, in.comparison);
                EXPECT_EQ(out.jumpTarget, in.jumpTarget);
            }
            again.instructions[k] = out;
        }
        // Listing the rebuilt program again closes the circle: equal text shows that the fields
        // read back are enough to print the same program, beyond the field-by-field checks above.
        again.writeListing(relisted, sizeof relisted);
        ASSERT_STREQ(relisted, listing);
    }
}

TEST(ListingReader, MalformedListingsSayWhichLine) {
    // Each case is a listing with one thing wrong, the index from 0 of the line to be blamed, and
    // a part of the message. Where something is absent, the blame falls on the line found in its
    // place: without a return line, the closing brace at index 5 is named.
    const struct {
        std::vector<std::string_view> lines;
        int line;
        const char* says;
    } cases[] = {
        {{"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", "", "2: Y = X;", "return Y;",
          "}"},
         4,
         "expected instruction 1"},
        {{"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", "", "1: Y = X+W;", "return Y;",
          "}"},
         4,
         "two variables"},
        {{"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", "", "1: if( Y ? X ) goto 0;",
          "return Y;", "}"},
         4,
         "malformed condition"},
        {{"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", "", "return Y;", "}"},
         4,
         "without instructions"},
        {{"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", "", "1: Y = 7;", "}"},
         5,
         "expected instruction 2 or 'return Y;'"},
        {{"float f(float X)"}, 0, "expected 'float fSerVivo(float X)'"},
    };
    for (const auto& c : cases) {
        const Result<std::vector<Instruction>> read = readListing(c.lines);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.failure().line - 1, c.line) << read.failure().message;
        EXPECT_NE(read.failure().message.find(c.says), std::string::npos) << read.failure().message;
    }
}

} // namespace
} // namespace tolvane
