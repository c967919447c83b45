#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/append_file.hpp"
#include "model/experiment.hpp"
#include "model/failure.hpp"

namespace tolvane {

// Largest texts the report writes: the header holds two series texts of at
// most 199 characters; an entry holds a listing of at most LISTING_BUFFER_SIZE - 1.
constexpr std::size_t HEADER_TEXT_SIZE = 2048;
constexpr std::size_t ENTRY_TEXT_SIZE = LISTING_BUFFER_SIZE + 128;

// The report's lines as printf formats, without their line feeds: the writer
// formats them and the report reader matches them. Latin-1 bytes stand in
// literals of their own: "\xF3n" would read as one escape if a hex digit followed.
namespace report_line {
constexpr const char* TITLE = "TOLVANE3. Muta una instrucci"
                              "\xF3"
                              "n.";
// The first line of a report searched with another strategy than the
// alternation, which TITLE names: this, then the strategy's name and ".".
constexpr const char* STRATEGY_TITLE = "TOLVANE3. Estrategia: ";
// The gp strategy's settings after its name, each followed by its number, the
// crossover share by "%": "TOLVANE3. Estrategia: gp, población 100, torneo 4,
// cruce 90%."
constexpr const char* GP_POPULATION = ", poblaci"
                                      "\xF3"
                                      "n ";
constexpr const char* GP_TOURNAMENT = ", torneo ";
constexpr const char* GP_CROSSOVER = ", cruce ";
constexpr const char* INPUT_SERIES = "Serie Entrada: %s";
constexpr const char* OUTPUT_SERIES = "Serie Salida: %s";
constexpr const char* ATTEMPTS = "Intentos: %ld";
constexpr const char* STEP_LIMIT = "CPU: %d";
constexpr const char* FREEDOM = "Hay libertad de generar de 1 a N instrucciones";
constexpr const char* CHOICES = "Posibilidades:";
constexpr const char* KIND_SHARES = "1. Tipo de Instrucciones. If Condicional: %d, Asignacion: %d";
constexpr const char* COMPARISON_SHARES =
    "2. En Instrucciones de If Condicional, el operador de comparacion es:  "
    "'==':%d, '>':%d, '<':%d, '!=':%d";
constexpr const char* EXPRESSION_LENGTH = "3. Longitud de la expresi"
                                          "\xF3"
                                          "n (n"
                                          "\xFA"
                                          "mero de operadores): %d";
constexpr const char* SYMBOL_SHARES = "4. Construcci"
                                      "\xF3"
                                      "n de las expresiones, posiblidad de salir X=%d, "
                                      "Parentesis:%d, N"
                                      "\xFA"
                                      "meros=%d";
constexpr const char* VARIABLE_SHARES = "5. Variables que se asignaran, compararan o estaran al "
                                        "interior de las expresiones: W=%d, X=%d, Y=%d, Z=%d";
// The separator is two empty lines, this line and one empty line.
constexpr const char* SEPARATOR = "===========================================================";
constexpr const char* ATTEMPT = "======= %d Instrucciones ======= [%d]";
constexpr const char* SCORE = "Aproximaci"
                              "\xF3"
                              "n: [%f]";
// Empty lines: after FREEDOM and EXPRESSION_LENGTH in the header, and two after
// every entry's listing.
constexpr int HEADER_LINES = 14;
} // namespace report_line

// The report texts, Latin-1 ("ó" is byte 0xF3, "ú" 0xFA). Each formats into a
// caller's buffer and returns the text's length.
// The header's first line names the strategy, unless it is the default.
std::size_t formatReportHeader(const ExperimentSettings& settings, char* buffer, std::size_t size);
std::size_t formatStageSeparator(char* buffer, std::size_t size);
std::size_t formatImprovementEntry(int stageSize, int attempt, float score, const char* listing,
                                   char* buffer, std::size_t size);

// The report's first line for a search with `search`.
std::string reportTitle(const SearchSettings& search);
// The search that a report's first line names, or nullopt where `line` is
// no report's first line. With `cut`, `line` may also be the start of one.
std::optional<SearchSettings> titleSearch(std::string_view line, bool cut = false);

// The report: an append-only file that takes the report's texts.
class ReportFile : public AppendFile {
  public:
    using AppendFile::AppendFile;

    std::optional<Failure> writeReportHeader(const ExperimentSettings& settings);
    std::optional<Failure> writeStageSeparator();
};

} // namespace tolvane
