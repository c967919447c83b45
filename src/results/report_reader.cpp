#include "results/report_reader.hpp"
#include "model/stage.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>

#include "experiment/report_text.hpp"
#include "io/file_system.hpp"
#include "io/line_source.hpp"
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

} // namespace

// Reads the runs of a report from a source of lines, one run at a time. It
// keeps a window of the few lines it looks at (the line it is at, up to four
// after it and the one before it), not the file.
class ReportReader::Impl {
  public:
    explicit Impl(std::unique_ptr<LineSource> source) : source_(std::move(source)) {}

    // The next run, nothing at the end, or the failure.
    Result<std::optional<ReportRun>> next() {
        if (!started_) {
            started_ = true;
            if (atEnd()) {
                if (auto failed = readFailure()) return *failed;
                return Failure{"not a report: the file is empty", USAGE_FAILURE, 1};
            }
        }
        if (error_) return *error_;
        if (atEnd()) {
            if (auto failed = readFailure()) return *failed;
            return std::optional<ReportRun>();
        }
        ReportRun run;
        run.number = ++runs_;
        readRun(run);
        if (auto failed = readFailure()) error_ = failed;
        if (error_) return *error_;
        return std::optional<ReportRun>(std::move(run));
    }

    // The lines read; at the end, the file's count.
    int lineCount() const { return static_cast<int>(first_ + window_.size()); }

  private:
    struct Line {
        std::string text;
        bool whole = true; // ended by a line feed
    };

    // A read that failed (the file's fault, not the report's): it stands in
    // for whatever the lines read so far made of the report, at line 0.
    std::optional<Failure> readFailure() const {
        if (!source_->failure()) return std::nullopt;
        return Failure{source_->failure()->message, source_->failure()->status, 0};
    }

    // Whether the line at `index` is in the file, reading up to it. Lines
    // before the one before at_ are let go: nothing looks back further.
    bool have(std::size_t index) {
        while (first_ + window_.size() <= index && !ended_) {
            while (!window_.empty() && first_ + 1 < at_) {
                window_.pop_front();
                ++first_;
            }
            Line line;
            if (!source_->next(line.text, line.whole)) {
                ended_ = true;
                break;
            }
            window_.push_back(std::move(line));
        }
        return index < first_ + window_.size();
    }
    const Line& lineRecord(std::size_t index) const { return window_[index - first_]; }
    // The text of the line at `index`; empty past the end.
    std::string_view textAt(std::size_t index) {
        return have(index) ? std::string_view(lineRecord(index).text) : std::string_view();
    }

    // Moves past the rest of the file, which is known to be its cut last text.
    void skipToEnd() {
        while (have(at_))
            ++at_;
    }

    bool atEnd() { return !have(at_); }
    int lineNumber(std::size_t index) const { return static_cast<int>(index) + 1; }
    // Whether the line at `index` is there and whole.
    bool wholeLine(std::size_t index) { return have(index) && lineRecord(index).whole; }

    void fail(std::size_t index, const std::string& message) {
        if (!error_) error_ = Failure{message, USAGE_FAILURE, lineNumber(index)};
    }
    void failNotReport(std::size_t index, const std::string& expected) {
        if (!have(index)) {
            fail(index, "not a report: the file ends where " + expected + " should follow");
            return;
        }
        if (!wholeLine(index)) {
            fail(index, "not a report: the file ends inside the line '" +
                            quotedLine(std::string(textAt(index))) + "' where " + expected +
                            " should be");
            return;
        }
        fail(index, "not a report: '" + quotedLine(std::string(textAt(index))) + "' where " +
                        expected + " should be");
    }

    // Matches the line at at_ against `format` and moves past it.
    bool expectLine(std::string_view format, const char* what) {
        // A later run's header may be the file's cut last text.
        if (laterRun_ &&
            (atEnd() || (!wholeLine(at_) && matchFormat(textAt(at_), format, fields_, true)))) {
            headerCut_ = true;
            skipToEnd();
            return false;
        }
        if (!wholeLine(at_) || !matchFormat(textAt(at_), format, fields_)) {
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

    // Reads the header's first line, which names the search's strategy.
    bool titleLine(ExperimentSettings& settings) {
        // A later run's header may be the file's cut last text.
        if (laterRun_ && (atEnd() || (!wholeLine(at_) && titleSearch(textAt(at_), true)))) {
            headerCut_ = true;
            skipToEnd();
            return false;
        }
        const auto search = wholeLine(at_) ? titleSearch(textAt(at_)) : std::nullopt;
        if (!search) {
            failNotReport(at_, "the report's first line");
            return false;
        }
        settings.search = *search;
        ++at_;
        return true;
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
        if (!titleLine(s) || !headerLine(line::INPUT_SERIES, "the input series")) return;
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
    bool separatorAt(std::size_t index) {
        return wholeLine(index + 3) && textAt(index).empty() && textAt(index + 1).empty() &&
               textAt(index + 2) == line::SEPARATOR && textAt(index + 3).empty();
    }
    // Whether the lines from `index` to the end could be the start of a separator.
    bool separatorCutAt(std::size_t index) {
        const std::string_view pieces[] = {"", "", line::SEPARATOR, ""};
        for (std::size_t k = 0; have(index + k); ++k) {
            const std::string_view text = textAt(index + k);
            if (k >= 4) return false;
            if (!wholeLine(index + k) ? pieces[k].substr(0, text.size()) != text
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
        matchFormat(textAt(at_), line::ATTEMPT, fields_);
        if (!toInt32(fields_[0], size) || !toInt32(fields_[1], entry.attempt)) {
            fail(at_, "a number out of range in '" + quotedLine(std::string(textAt(at_))) + "'");
            return EntryRead::Failed;
        }
        entry.stageSize = size;
        ++at_;
        if (!wholeLine(at_)) return EntryRead::Cut;
        if (!matchFormat(textAt(at_), line::SCORE, fields_)) {
            failNotReport(at_, "the entry's score line");
            return EntryRead::Failed;
        }
        entry.scoreText = fields_[0];
        entry.score = std::strtod(entry.scoreText.c_str(), nullptr);
        ++at_;
        entry.listingLine = lineNumber(at_);
        // The listing runs to its line "}"; an attempt line or a separator
        // before it means the listing is broken.
        std::size_t lines = 0;
        while (true) {
            if (!wholeLine(at_)) return EntryRead::Cut;
            const std::string_view text = textAt(at_);
            if (matchFormat(text, line::ATTEMPT, fields_) || text == line::SEPARATOR ||
                titleSearch(text)) {
                failNotReport(at_, "the listing's closing '}'");
                return EntryRead::Failed;
            }
            entry.listing += text;
            entry.listing += '\n';
            ++lines;
            ++at_;
            if (text == "}") break;
        }
        std::vector<std::string_view> listing;
        listing.reserve(lines);
        for (std::size_t start = 0; start < entry.listing.size();) {
            const std::size_t end = entry.listing.find('\n', start);
            listing.push_back(std::string_view(entry.listing).substr(start, end - start));
            start = end + 1;
        }
        Result<std::vector<Instruction>> read = readListing(listing);
        if (read) {
            entry.instructions = std::move(*read);
        } else {
            entry.listingProblem = Failure{read.failure().message, read.failure().status,
                                           entry.listingLine + read.failure().line - 1};
        }
        for (int k = 0; k < 2; ++k) {
            if (!wholeLine(at_)) return EntryRead::Cut;
            if (!textAt(at_).empty()) {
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
                skipToEnd();
                run.incompleteReason = "the run ends in its header's separator";
            } else if (wholeLine(at_) && titleSearch(textAt(at_))) {
                run.incompleteReason = "the run ends after its header"; // the next run
            } else if (run.number > 1 && wholeLine(at_) &&
                       matchFormat(textAt(at_), line::ATTEMPT, fields_)) {
                fail(at_, "an entry right after the header of the run of line " +
                              std::to_string(run.line) + MIXED);
            } else {
                failNotReport(at_, "the separator after the header");
            }
            return;
        }
        ReportStage stage;
        stage.size = Stage::FIRST_SIZE;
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
                                  std::to_string(run.stages.empty() ? Stage::FIRST_SIZE
                                                                    : run.stages.back().size)
                            : cut;
        };
        while (true) {
            if (atEnd()) return close("");
            const std::string_view text = textAt(at_);
            if (matchFormat(text, line::ATTEMPT, fields_)) {
                ReportEntry entry;
                const EntryRead read = readEntry(entry);
                if (read == EntryRead::Failed) return;
                if (read == EntryRead::Cut) {
                    skipToEnd();
                    return close("the run stops inside the entry at line " +
                                 std::to_string(entry.line));
                }
                if (mixedIn(run, stage, entry)) return;
                stage.entries.push_back(std::move(entry));
            } else if (separatorAt(at_)) {
                const int size = stage.size;
                if (run.number > 1 && size > Stage::LAST_SIZE)
                    return fail(at_ + 2, "a separator after the stage of " + std::to_string(size) +
                                             " in the run of line " + std::to_string(run.line) +
                                             MIXED);
                run.stages.push_back(std::move(stage));
                stage = ReportStage{};
                stage.size = size + Stage::FIRST_SIZE;
                stage.line = lineNumber(at_ + 2);
                at_ += 4;
                // Two branches end the run alike; between them, a cut separator
                // takes precedence over a cut title.
                // NOLINTNEXTLINE(bugprone-branch-clone)
            } else if (wholeLine(at_) && titleSearch(text)) {
                return close(""); // the next run
            } else if (separatorCutAt(at_)) {
                skipToEnd();
                return close("the run stops inside a separator");
            } else if (!wholeLine(at_) && titleSearch(text, true)) {
                return close(""); // the next run, cut inside its header
            } else if (!wholeLine(at_) && matchFormat(text, line::ATTEMPT, fields_, true)) {
                const int cut = lineNumber(at_);
                skipToEnd();
                return close("the run stops inside the entry at line " + std::to_string(cut));
            } else {
                return failNotReport(at_, "an entry, a separator or a new run");
            }
        }
    }

    std::unique_ptr<LineSource> source_;
    std::deque<Line> window_; // the lines from first_ on
    std::size_t first_ = 0;
    bool ended_ = false; // the source has no more lines
    bool started_ = false;
    int runs_ = 0;
    std::size_t at_ = 0;
    std::vector<std::string_view> fields_;
    std::optional<Failure> error_;
    bool laterRun_ = false;  // reading the header of a run after the first
    bool headerCut_ = false; // that header is the file's cut last text
};

ReportReader::ReportReader(std::unique_ptr<LineSource> source)
    : reader_(std::make_unique<Impl>(std::move(source))) {}

ReportReader::ReportReader(std::string_view bytes)
    : ReportReader(std::make_unique<LineSource>(bytes)) {}

ReportReader::~ReportReader() = default;

Result<std::unique_ptr<ReportReader>> ReportReader::open(const std::string& path) {
    const Result<FileStatus> status = fileStatus(path);
    if (!status) return status.failure();
    if (status->folder()) return Failure::usage("is a directory, not a report");
    Result<std::unique_ptr<LineSource>> source = LineSource::open(path);
    if (!source) return source.failure();
    return std::unique_ptr<ReportReader>(new ReportReader(std::move(*source)));
}

Result<std::optional<ReportRun>> ReportReader::next() {
    return reader_->next();
}

int ReportReader::lineCount() const {
    return reader_->lineCount();
}

namespace {

Result<Report> readAll(ReportReader& reader) {
    Report report;
    while (true) {
        Result<std::optional<ReportRun>> run = reader.next();
        if (!run) return run.failure();
        if (!*run) break;
        report.runs.push_back(std::move(**run));
    }
    report.lineCount = reader.lineCount();
    return report;
}

} // namespace

Result<Report> readReport(const std::string& bytes) {
    ReportReader reader(bytes);
    return readAll(reader);
}

Result<Report> readReportFile(const std::string& path) {
    Result<std::unique_ptr<ReportReader>> reader = ReportReader::open(path);
    if (!reader) return reader.failure();
    return readAll(**reader);
}

} // namespace tolvane
