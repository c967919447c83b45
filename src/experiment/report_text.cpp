#include "experiment/report_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace tolvane {

namespace {

// The length of what std::snprintf put into a buffer of `size` bytes, given
// its result: a text that did not fit was cut short and stays NUL-terminated.
std::size_t formattedLength(int written, std::size_t size) {
    if (written <= 0 || size == 0) return 0;
    return std::min(static_cast<std::size_t>(written), size - 1);
}

} // namespace

namespace {

// Appends formatted lines to a caller's buffer; a text that does not fit is
// cut short and stays NUL-terminated.
class TextWriter {
  public:
    TextWriter(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {
        if (size_ > 0) buffer_[0] = '\0';
    }

    // One line: `format` with `values`, then a line feed. A line without
    // values is written as it is: no format without values has a conversion.
    template <typename... Values> void line(const char* format, Values... values) {
        if constexpr (sizeof...(Values) == 0) {
            text(format);
        } else {
            // The formats are the constants of report_line.
            // NOLINTNEXTLINE(clang-diagnostic-format-nonliteral)
            put(std::snprintf(buffer_ + length_, size_ - length_, format, values...));
        }
        put(std::snprintf(buffer_ + length_, size_ - length_, "\n"));
    }
    void emptyLine() { put(std::snprintf(buffer_ + length_, size_ - length_, "\n")); }
    // Text that is not a line of its own.
    void text(const char* text) {
        put(std::snprintf(buffer_ + length_, size_ - length_, "%s", text));
    }

    std::size_t length() const { return length_; }

  private:
    void put(int written) { length_ += formattedLength(written, size_ - length_); }

    char* buffer_;
    std::size_t size_;
    std::size_t length_ = 0;
};

} // namespace

std::size_t formatReportHeader(const ExperimentSettings& settings, char* buffer, std::size_t size) {
    namespace line = report_line;
    const GenerationSettings& g = settings.generation;
    TextWriter out(buffer, size);
    out.line("%s", reportTitle(settings.search).c_str());
    out.line(line::INPUT_SERIES, settings.inputSeries.c_str());
    out.line(line::OUTPUT_SERIES, settings.outputSeries.c_str());
    out.line(line::ATTEMPTS, static_cast<long>(settings.attemptsPerStage));
    out.line(line::STEP_LIMIT, settings.stepLimit);
    out.line(line::FREEDOM);
    out.emptyLine();
    out.line(line::CHOICES);
    out.line(line::KIND_SHARES, g.ifShare, g.assignShare);
    out.line(line::COMPARISON_SHARES, g.eqShare, g.gtShare, g.ltShare, g.neShare);
    out.line(line::EXPRESSION_LENGTH, g.expressionLength);
    out.emptyLine();
    out.line(line::SYMBOL_SHARES, g.xSymbolShare, g.parenShare, g.digitShare);
    out.line(line::VARIABLE_SHARES, g.wShare, g.xShare, g.yShare, g.zShare);
    return out.length();
}

std::string reportTitle(const SearchSettings& search) {
    if (search.strategy == Strategy::Alternate) return report_line::TITLE;
    std::string title =
        std::string(report_line::STRATEGY_TITLE) + std::string(strategyName(search.strategy));
    if (search.strategy == Strategy::Gp)
        title += std::string(report_line::GP_POPULATION) + std::to_string(search.population) +
                 report_line::GP_TOURNAMENT + std::to_string(search.tournament) +
                 report_line::GP_CROSSOVER + std::to_string(search.crossover) + "%";
    return title + ".";
}

namespace {

// The gp settings of a first line's rest after the strategy's name, as
// reportTitle writes them: ", población P, torneo T, cruce C%." With `cut`,
// `rest` may also be the start of such a text, which reads as the defaults.
std::optional<SearchSettings> gpTitleSettings(std::string_view rest, bool cut) {
    SearchSettings search{Strategy::Gp};
    std::int32_t* values[] = {&search.population, &search.tournament, &search.crossover};
    const std::string_view words[] = {report_line::GP_POPULATION, report_line::GP_TOURNAMENT,
                                      report_line::GP_CROSSOVER};
    for (std::size_t k = 0; k < 3; ++k) {
        if (cut && words[k].starts_with(rest)) return search;
        if (!rest.starts_with(words[k])) return std::nullopt;
        rest.remove_prefix(words[k].size());
        const auto [end, error] =
            std::from_chars(rest.data(), rest.data() + rest.size(), *values[k]);
        if (error != std::errc()) return cut && rest.empty() ? std::optional(search) : std::nullopt;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    }
    if (cut && std::string_view("%.").starts_with(rest)) return search;
    if (rest != "%." || !searchProblem(search).empty()) return std::nullopt;
    return search;
}

} // namespace

std::optional<SearchSettings> titleSearch(std::string_view line, bool cut) {
    for (const Strategy strategy : STRATEGIES) {
        const SearchSettings search{strategy};
        if (strategy == Strategy::Gp) {
            const std::string named =
                std::string(report_line::STRATEGY_TITLE) + std::string(strategyName(strategy));
            if (cut && named.starts_with(line)) return search;
            if (!line.starts_with(named)) continue;
            // A whole line only as reportTitle writes it (no leading zeros).
            const auto gp = gpTitleSettings(line.substr(named.size()), cut);
            if (gp && (cut || reportTitle(*gp) == line)) return gp;
            continue;
        }
        const std::string title = reportTitle(search);
        if (line == title || (cut && title.starts_with(line))) return search;
    }
    return std::nullopt;
}

std::size_t formatStageSeparator(char* buffer, std::size_t size) {
    TextWriter out(buffer, size);
    out.emptyLine();
    out.emptyLine();
    out.line(report_line::SEPARATOR);
    out.emptyLine();
    return out.length();
}

std::size_t formatImprovementEntry(int stageSize, int attempt, float score, const char* listing,
                                   char* buffer, std::size_t size) {
    TextWriter out(buffer, size);
    out.line(report_line::ATTEMPT, stageSize, attempt);
    out.line(report_line::SCORE, static_cast<double>(score));
    out.text(listing);
    out.emptyLine();
    out.emptyLine();
    return out.length();
}

std::optional<Failure> ReportFile::writeReportHeader(const ExperimentSettings& settings) {
    char text[HEADER_TEXT_SIZE];
    return append(text, formatReportHeader(settings, text, sizeof text));
}

std::optional<Failure> ReportFile::writeStageSeparator() {
    char text[128];
    return append(text, formatStageSeparator(text, sizeof text));
}

} // namespace tolvane
