#include "results/report_reader.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string_view>
#include <sys/stat.h>

#include "experiment/report_text.hpp"
#include "io/read_file.hpp"
#include "results/listing_reader.hpp"

namespace tolvane {

std::string quotedLine(const std::string& text, std::size_t limit) {
    // Escaping is left to whoever prints the message, once.
    if (text.size() <= limit) return text;
    return text.substr(0, limit) + "...";
}

namespace {

namespace line = report_line;

// The end of a message for a text of one run found among another's.
constexpr const char* MIXED = ": texts of runs that wrote this report at the same time are mixed "
                              "here, and it cannot be read run by run";

// Matches `text` against one of the report's printf formats: its literal
// characters exactly, "%d" and "%ld" a decimal integer, "%f" a decimal number
// with a fraction, "%s" the rest of the line. Fills `fields` with the text of
// each conversion. With `prefix`, also matches a text that is only the start
// of such a line (as a file cut inside it ends).
bool matchFormat(std::string_view text, std::string_view format,
                 std::vector<std::string_view>& fields, bool prefix = false) {
    fields.clear();
    std::size_t at = 0;
    for (std::size_t f = 0; f < format.size(); ++f) {
        if (format[f] != '%') {
            if (at >= text.size()) return prefix;
            if (text[at] != format[f]) return false;
            ++at;
            continue;
        }
        if (format.substr(f + 1, 1) == "s") {
            fields.push_back(text.substr(at));
            at = text.size();
            ++f;
            continue;
        }
        const bool isLong = format.substr(f + 1, 1) == "l";
        const char conversion = format[f + (isLong ? 2 : 1)];
        f += isLong ? 2 : 1;
        const std::size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        const auto digits = [&] {
            const std::size_t first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return at > first;
        };
        const bool some = digits();
        if (prefix && at >= text.size()) return true;
        if (!some) return false;
        if (conversion == 'f') {
            if (at >= text.size()) return prefix;
            if (text[at++] != '.') return false;
            const bool fraction = digits();
            if (prefix && at >= text.size()) return true;
            if (!fraction) return false;
        }
        fields.push_back(text.substr(start, at - start));
    }
    return at == text.size();
}

bool toInt32(std::string_view text, std::int32_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

class Reader {
  public:
    explicit Reader(const std::string& bytes) {
        std::size_t start = 0;
        while (start < bytes.size()) {
            const std::size_t end = bytes.find('\n', start);
            if (end == std::string::npos) {
                lines_.emplace_back(bytes.data() + start, bytes.size() - start);
                endsInsideLine_ = true;
                break;
            }
            lines_.emplace_back(bytes.data() + start, end - start);
            start = end + 1;
        }
    }

    Result<Report> read() {
        Report report;
        report.lineCount = static_cast<int>(lines_.size());
        if (lines_.empty()) return Failure{"not a report: the file is empty", USAGE_FAILURE, 1};
        while (at_ < lines_.size() && !error_) {
            ReportRun run;
            run.number = static_cast<int>(report.runs.size()) + 1;
            readRun(run);
            if (!error_) report.runs.push_back(std::move(run));
        }
        if (error_) return *error_;
        return report;
    }

  private:
    bool atEnd() const { return at_ >= lines_.size(); }
    int lineNumber(std::size_t index) const { return static_cast<int>(index) + 1; }
    // The line at `index`, or empty past the end.
    std::string_view lineAt(std::size_t index) const {
        return index < lines_.size() ? lines_[index] : std::string_view{};
    }
    // Whether the line at `index` is there and whole.
    bool wholeLine(std::size_t index) const {
        return index < lines_.size() && !(endsInsideLine_ && index + 1 == lines_.size());
    }

    void fail(std::size_t index, const std::string& message) {
        if (!error_) error_ = Failure{message, USAGE_FAILURE, lineNumber(index)};
    }
    void failNotReport(std::size_t index, const std::string& expected) {
        if (index >= lines_.size()) {
            fail(index, "not a report: the file ends where " + expected + " should follow");
            return;
        }
        if (!wholeLine(index)) {
            fail(index, "not a report: the file ends inside the line '" +
                            quotedLine(std::string(lines_[index])) + "' where " + expected +
                            " should be");
            return;
        }
        fail(index, "not a report: '" + quotedLine(std::string(lines_[index])) + "' where " +
                        expected + " should be");
    }

    // Matches the line at at_ against `format` and moves past it.
    bool expectLine(std::string_view format, const char* what) {
        // A later run's header may be the file's cut last text.
        if (laterRun_ &&
            (atEnd() || (!wholeLine(at_) && matchFormat(lines_[at_], format, fields_, true)))) {
            headerCut_ = true;
            at_ = lines_.size();
            return false;
        }
        if (!wholeLine(at_) || !matchFormat(lines_[at_], format, fields_)) {
            failNotReport(at_, what);
            return false;
        }
        ++at_;
        return true;
    }

    bool intField(std::size_t i, std::int32_t& value) {
        if (toInt32(fields_[i], value)) return true;
        fail(at_ - 1, "a number out of range: " + std::string(fields_[i]));
        return false;
    }

    // Reads one header line, the values of its conversions into `numbers`.
    bool headerLine(const char* format, const char* what,
                    std::initializer_list<std::int32_t*> numbers = {}) {
        if (!expectLine(format, what)) return false;
        std::size_t field = 0;
        for (std::int32_t* number : numbers)
            if (!intField(field++, *number)) return false;
        return true;
    }

    void readHeader(ReportRun& run) {
        run.line = lineNumber(at_);
        ExperimentSettings& s = run.settings;
        GenerationSettings& g = s.generation;
        s.stages = 0;
        if (!headerLine(line::TITLE, "the report's first line") ||
            !headerLine(line::INPUT_SERIES, "the input series"))
            return;
        s.inputSeries = fields_[0];
        if (!headerLine(line::OUTPUT_SERIES, "the output series")) return;
        s.outputSeries = fields_[0];
        (void)(headerLine(line::ATTEMPTS, "the attempts per stage", {&s.attemptsPerStage}) &&
               headerLine(line::STEP_LIMIT, "the step limit", {&s.stepLimit}) &&
               headerLine(line::FREEDOM, "the header's sixth line") &&
               headerLine("", "an empty line") && headerLine(line::CHOICES, "the shares' title") &&
               headerLine(line::KIND_SHARES, "the instruction shares",
                          {&g.ifShare, &g.assignShare}) &&
               headerLine(line::COMPARISON_SHARES, "the comparison shares",
                          {&g.eqShare, &g.gtShare, &g.ltShare, &g.neShare}) &&
               headerLine(line::EXPRESSION_LENGTH, "the expression length",
                          {&g.expressionLength}) &&
               headerLine("", "an empty line") &&
               headerLine(line::SYMBOL_SHARES, "the symbol shares",
                          {&g.xSymbolShare, &g.parenShare, &g.digitShare}) &&
               headerLine(line::VARIABLE_SHARES, "the variable shares",
                          {&g.wShare, &g.xShare, &g.yShare, &g.zShare}));
    }

    // Whether a whole separator starts at line `index`.
    bool separatorAt(std::size_t index) const {
        return wholeLine(index + 3) && lines_[index].empty() && lines_[index + 1].empty() &&
               lines_[index + 2] == line::SEPARATOR && lines_[index + 3].empty();
    }
    // Whether the lines from `index` to the end could be the start of a separator.
    bool separatorCutAt(std::size_t index) const {
        const std::string_view pieces[] = {"", "", line::SEPARATOR, ""};
        for (std::size_t k = 0; index + k < lines_.size(); ++k) {
            const std::string_view text = lines_[index + k];
            if (k >= 4) return false;
            const bool last = index + k + 1 == lines_.size();
            if (last && endsInsideLine_ ? pieces[k].substr(0, text.size()) != text
                                        : text != pieces[k])
                return false;
        }
        return true;
    }

    enum class EntryRead { Read, Cut, Failed };

    EntryRead readEntry(ReportEntry& entry) {
        entry.line = lineNumber(at_);
        // The attempt line matched already, but may be the file's cut last line.
        if (!wholeLine(at_)) return EntryRead::Cut;
        std::int32_t size = 0;
        matchFormat(lines_[at_], line::ATTEMPT, fields_);
        if (!toInt32(fields_[0], size) || !toInt32(fields_[1], entry.attempt)) {
            fail(at_, "a number out of range in '" + quotedLine(std::string(lines_[at_])) + "'");
            return EntryRead::Failed;
        }
        entry.stageSize = size;
        ++at_;
        if (!wholeLine(at_)) return EntryRead::Cut;
        if (!matchFormat(lines_[at_], line::SCORE, fields_)) {
            failNotReport(at_, "the entry's score line");
            return EntryRead::Failed;
        }
        entry.scoreText = fields_[0];
        entry.score = std::strtod(entry.scoreText.c_str(), nullptr);
        ++at_;
        entry.listingLine = lineNumber(at_);
        std::vector<std::string_view> listing;
        // The listing runs to its line "}"; an attempt line or a separator
        // before it means the listing is broken.
        while (true) {
            if (!wholeLine(at_)) return EntryRead::Cut;
            const std::string_view text = lines_[at_];
            if (matchFormat(text, line::ATTEMPT, fields_) || text == line::SEPARATOR ||
                text == line::TITLE) {
                failNotReport(at_, "the listing's closing '}'");
                return EntryRead::Failed;
            }
            listing.push_back(text);
            ++at_;
            if (text == "}") break;
        }
        for (const std::string_view text : listing) {
            entry.listing += text;
            entry.listing += '\n';
        }
        Result<std::vector<Instruction>> read = readListing(listing);
        if (read) {
            entry.instructions = std::move(*read);
        } else {
            entry.listingProblem = read.failure().message;
            entry.listingProblemLine = entry.listingLine + read.failure().line - 1;
        }
        for (int k = 0; k < 2; ++k) {
            if (!wholeLine(at_)) return EntryRead::Cut;
            if (!lines_[at_].empty()) {
                failNotReport(at_, "an empty line after the listing");
                return EntryRead::Failed;
            }
            ++at_;
        }
        return EntryRead::Read;
    }

    // In a run after the first, an entry that does not follow the run's last
    // one (another stage, an attempt not later, a score not lower) is a text
    // of another run written at the same time: the file is refused there
    // rather than read into a wrong table.
    bool mixedIn(const ReportRun& run, const ReportStage& stage, const ReportEntry& entry) {
        if (run.number == 1) return false;
        const ReportEntry* last = stage.entries.empty() ? nullptr : &stage.entries.back();
        std::string why;
        if (entry.stageSize != stage.size)
            why = "an entry of the stage of " + std::to_string(entry.stageSize) +
                  " in the stage of " + std::to_string(stage.size);
        else if (last != nullptr && entry.attempt <= last->attempt)
            why = "attempt " + std::to_string(entry.attempt) + " after attempt " +
                  std::to_string(last->attempt) + " of line " + std::to_string(last->line);
        else if (last != nullptr && !(entry.score < last->score))
            why = "score " + entry.scoreText + " after score " + last->scoreText + " of line " +
                  std::to_string(last->line);
        if (why.empty()) return false;
        fail(static_cast<std::size_t>(entry.line - 1),
             why + " in the run of line " + std::to_string(run.line) + MIXED);
        return true;
    }

    void readRun(ReportRun& run) {
        laterRun_ = run.number > 1;
        headerCut_ = false;
        readHeader(run);
        laterRun_ = false;
        if (headerCut_) {
            run.complete = false;
            run.incompleteReason = "the run ends inside its header";
            return;
        }
        if (error_) return;
        run.complete = false;
        if (!separatorAt(at_)) {
            if (separatorCutAt(at_)) {
                at_ = lines_.size();
                run.incompleteReason = "the run ends in its header's separator";
            } else if (wholeLine(at_) && lines_[at_] == line::TITLE) {
                run.incompleteReason = "the run ends after its header"; // the next run
            } else if (run.number > 1 && wholeLine(at_) &&
                       matchFormat(lines_[at_], line::ATTEMPT, fields_)) {
                fail(at_, "an entry right after the header of the run of line " +
                              std::to_string(run.line) + MIXED);
            } else {
                failNotReport(at_, "the separator after the header");
            }
            return;
        }
        ReportStage stage;
        stage.size = STAGE_SIZE_STEP;
        stage.line = lineNumber(at_ + 2);
        at_ += 4;
        // Closes the run: the open stage counts when it has entries.
        const auto close = [&](const std::string& cut) {
            if (stage.entries.empty() && cut.empty() && !run.stages.empty()) {
                run.complete = true;
                return;
            }
            if (!stage.entries.empty()) run.stages.push_back(std::move(stage));
            run.incompleteReason =
                cut.empty() ? "the run stops inside the stage of " +
                                  std::to_string(run.stages.empty() ? STAGE_SIZE_STEP
                                                                    : run.stages.back().size)
                            : cut;
        };
        while (true) {
            if (atEnd()) return close("");
            const std::string_view text = lines_[at_];
            if (matchFormat(text, line::ATTEMPT, fields_)) {
                ReportEntry entry;
                const EntryRead read = readEntry(entry);
                if (read == EntryRead::Failed) return;
                if (read == EntryRead::Cut) {
                    at_ = lines_.size();
                    return close("the run stops inside the entry at line " +
                                 std::to_string(entry.line));
                }
                if (mixedIn(run, stage, entry)) return;
                stage.entries.push_back(std::move(entry));
            } else if (separatorAt(at_)) {
                const int size = stage.size;
                if (run.number > 1 && size > STAGE_COUNT * STAGE_SIZE_STEP)
                    return fail(at_ + 2, "a separator after the stage of " + std::to_string(size) +
                                             " in the run of line " + std::to_string(run.line) +
                                             MIXED);
                run.stages.push_back(std::move(stage));
                stage = ReportStage{};
                stage.size = size + STAGE_SIZE_STEP;
                stage.line = lineNumber(at_ + 2);
                at_ += 4;
                // Two branches end the run alike; between them, a cut separator
                // takes precedence over a cut title.
                // NOLINTNEXTLINE(bugprone-branch-clone)
            } else if (text == line::TITLE && wholeLine(at_)) {
                return close(""); // the next run
            } else if (separatorCutAt(at_)) {
                at_ = lines_.size();
                return close("the run stops inside a separator");
            } else if (!wholeLine(at_) && matchFormat(text, line::TITLE, fields_, true)) {
                return close(""); // the next run, cut inside its header
            } else if (!wholeLine(at_) && matchFormat(text, line::ATTEMPT, fields_, true)) {
                const int cut = lineNumber(at_);
                at_ = lines_.size();
                return close("the run stops inside the entry at line " + std::to_string(cut));
            } else {
                return failNotReport(at_, "an entry, a separator or a new run");
            }
        }
    }

    std::vector<std::string_view> lines_;
    bool endsInsideLine_ = false;
    std::size_t at_ = 0;
    std::vector<std::string_view> fields_;
    std::optional<Failure> error_;
    bool laterRun_ = false;  // reading the header of a run after the first
    bool headerCut_ = false; // that header is the file's cut last text
};

} // namespace

Result<Report> readReport(const std::string& bytes) {
    return Reader(bytes).read();
}

Result<Report> readReportFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return Failure::usage(std::strerror(errno));
    if (S_ISDIR(status.st_mode)) return Failure::usage("is a directory, not a report");
    const Result<std::string> bytes = readWholeFile(path);
    if (!bytes) return bytes.failure();
    return readReport(*bytes);
}

} // namespace tolvane
