#pragma once
// The texts a report is made of: the header of the built-in experiment, the
// separator, and a reader that splits a report into whole texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "experiment/report_text.hpp"

namespace tolvane_test {

// Appends one improvement entry to `report`, as the report writer does.
inline std::optional<tolvane::Failure> appendEntry(tolvane::ReportFile& report, int stageSize,
                                                   int attempt, float score, const char* listing) {
    char text[tolvane::ENTRY_TEXT_SIZE];
    return report.append(text, tolvane::formatImprovementEntry(stageSize, attempt, score, listing,
                                                               text, sizeof text));
}

// The three kinds of text a report is made of.
enum class TextKind { Header, Separator, Entry };

struct ReportText {
    TextKind kind;
    std::size_t offset; // where the text starts in the report
    std::string text;
};

struct ParsedReport {
    std::vector<ReportText> texts;
    std::size_t parsedLength = 0; // bytes taken up by whole texts, from the start
    std::string problem;          // why parsing stopped before the end; empty if it did not

    // Offsets at which the report may end: its start and the end of every text.
    std::vector<std::size_t> boundaries() const {
        std::vector<std::size_t> ends{0};
        for (const ReportText& t : texts)
            ends.push_back(t.offset + t.text.size());
        return ends;
    }
};

// The first line of every report header, its line feed included.
inline const std::string HEADER_FIRST_LINE = "TOLVANE3. Muta una instrucci\xF3n.\n";

// The line of 59 "=" in every separator, and the whole separator text.
inline const std::string SEPARATOR_LINE(59, '=');
inline const std::string& separatorText() {
    static const std::string text = "\n\n" + SEPARATOR_LINE + "\n\n";
    return text;
}

// The header of the built-in experiment (series, shares) with `attempts` per
// stage and step limit `stepLimit`, in Latin-1.
inline std::string expectedHeader(int attempts = 100000, int stepLimit = 130) {
    return HEADER_FIRST_LINE + "Serie Entrada: 1,2,3,4,5,6,7,8,9,10,11,12,13,\n" +
           "Serie Salida: -1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13,\n" +
           "Intentos: " + std::to_string(attempts) + "\n" + "CPU: " + std::to_string(stepLimit) +
           "\n" + "Hay libertad de generar de 1 a N instrucciones\n\n" + "Posibilidades:\n" +
           "1. Tipo de Instrucciones. If Condicional: 50, Asignacion: 50\n" +
           "2. En Instrucciones de If Condicional, el operador de comparacion es:  "
           "'==':25, '>':25, '<':25, '!=':25\n" +
           "3. Longitud de la expresi\xF3n (n\xFAmero de operadores): 2\n\n" +
           "4. Construcci\xF3n de las expresiones, posiblidad de salir X=33, Parentesis:33, "
           "N\xFAmeros=34\n" +
           "5. Variables que se asignaran, compararan o estaran al interior de las "
           "expresiones: W=25, X=25, Y=25, Z=25\n";
}

namespace detail {

// Whether `prefix` stands in `text` at offset `at`.
inline bool standsAt(const std::string& text, std::size_t at, const std::string& prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// The line that starts at `at`, without its line feed; `next` becomes the
// offset after the line feed. False when no line feed follows.
inline bool lineAt(const std::string& text, std::size_t at, std::string& line, std::size_t& next) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    next = end + 1;
    return true;
}

// The header: its first line, then thirteen more up to the shares of the
// variables. Returns its length, or 0 when no whole header starts at `at`.
inline std::size_t headerLength(const std::string& report, std::size_t at) {
    if (!standsAt(report, at, HEADER_FIRST_LINE)) return 0;
    std::size_t next = at;
    std::string line;
    for (int i = 0; i < 14; ++i)
        if (!lineAt(report, next, line, next)) return 0;
    if (line.rfind("5. Variables que se asignaran", 0) != 0) return 0;
    return next - at;
}

// An improvement entry: the attempt line, the score line, the listing with
// instructions numbered from 1, and two empty lines. Returns its length, or 0
// when no whole entry starts at `at`.
inline std::size_t entryLength(const std::string& report, std::size_t at) {
    std::size_t next = at;
    std::string line;
    int size = 0;
    int attempt = 0;
    float score = 0.0f;
    char check[128];
    if (!lineAt(report, next, line, next) ||
        std::sscanf(line.c_str(), "======= %d Instrucciones ======= [%d]", &size, &attempt) != 2)
        return 0;
    std::snprintf(check, sizeof check, "======= %d Instrucciones ======= [%d]", size, attempt);
    if (line != check) return 0;
    if (!lineAt(report, next, line, next) ||
        std::sscanf(line.c_str(), "Aproximaci\xF3n: [%f]", &score) != 1)
        return 0;
    for (const char* expected : {"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", ""})
        if (!lineAt(report, next, line, next) || line != expected) return 0;
    for (int number = 1;; ++number) {
        if (!lineAt(report, next, line, next)) return 0;
        if (line == "return Y;") break;
        const std::string label = std::to_string(number) + ": ";
        if (line.rfind(label, 0) != 0 || line.back() != ';') return 0;
    }
    for (const char* expected : {"}", "", ""})
        if (!lineAt(report, next, line, next) || line != expected) return 0;
    return next - at;
}

} // namespace detail

// Splits a report into whole texts from its start, stopping where no whole
// text begins.
inline ParsedReport parseReport(const std::string& report) {
    ParsedReport parsed;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t length = 0;
        TextKind kind = TextKind::Entry;
        if (detail::standsAt(report, at, separatorText())) {
            kind = TextKind::Separator;
            length = separatorText().size();
        } else if ((length = detail::headerLength(report, at)) > 0) {
            kind = TextKind::Header;
        } else {
            length = detail::entryLength(report, at);
        }
        if (length == 0) {
            const std::size_t shown = std::min<std::size_t>(report.size() - at, 60);
            parsed.problem = "no whole text at offset " + std::to_string(at) + ": \"" +
                             report.substr(at, shown) + "\"";
            break;
        }
        parsed.texts.push_back({kind, at, report.substr(at, length)});
        at += length;
    }
    parsed.parsedLength = at;
    return parsed;
}

// The whole report parsed into texts; fails the test if any byte is left over.
inline ParsedReport parseWholeReport(const std::string& report) {
    ParsedReport parsed = parseReport(report);
    EXPECT_EQ(parsed.problem, "");
    EXPECT_EQ(parsed.parsedLength, report.size());
    return parsed;
}

} // namespace tolvane_test
