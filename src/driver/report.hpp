#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>

#include "driver/settings.hpp"

namespace tolvane {

// Largest texts the report writes: the header holds two series texts of at
// most 199 characters; an entry holds a listing of at most 4499.
constexpr std::size_t HEADER_TEXT_SIZE = 2048;
constexpr std::size_t ENTRY_TEXT_SIZE = LISTING_BUFFER_SIZE + 128;

// The report's lines as printf formats, without their line feeds: the writer
// formats them and the report reader matches them. Latin-1 bytes stand in
// literals of their own: "\xF3n" would read as one escape if a hex digit followed.
namespace report_line {
constexpr const char* TITLE = "TOLVANE3. Muta una instrucci"
                              "\xF3"
                              "n.";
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
std::size_t formatReportHeader(const ExperimentSettings& settings, char* buffer, std::size_t size);
std::size_t formatStageSeparator(char* buffer, std::size_t size);
std::size_t formatImprovementEntry(int stageSize, int attempt, float score, const char* listing,
                                   char* buffer, std::size_t size);

// The report file, or another file written the same way. Every write opens the file for appending
// (creating it the first time if needed), appends one whole text with a single write, and closes it
// again, so that everything written so far is in the file while a run goes on and two runs
// appending to one file never interleave inside a text. Runs hold the file's advisory lock while
// they append, waiting for it as long as another process holds it. A write that fails part way
// (full disk, file-size limit) takes its partial text back, so the file always ends after a whole
// text. A failed open, write or close returns false and leaves a one-line reason, naming the file,
// in error().
//
// The file must stay the one the first write opened: when it has been moved,
// deleted, replaced or truncated since, nothing more is written (to it or to
// a new file of that name) and the write fails. A path that is no regular
// file is opened without waiting, so a FIFO that no process reads fails at
// once instead of blocking.
class ReportFile {
  public:
    // `stopSignal`, when given, is watched while waiting for the lock: once it
    // is not 0 the wait is given up (see stopped()). `notices` receives the one
    // line said when the wait first lasts long; nullptr for silence.
    // `noun` names the file in error messages ("cannot write report '...'").
    explicit ReportFile(std::string path, const char* noun = "report",
                        const std::atomic<int>* stopSignal = nullptr, std::FILE* notices = stderr)
        : path_(std::move(path)), noun_(noun), stopSignal_(stopSignal), notices_(notices) {}

    bool writeReportHeader(const ExperimentSettings& settings);
    bool writeStageSeparator();
    bool writeImprovementEntry(int stageSize, int attempt, float score, const char* listing);
    // Appends a text that is already formatted.
    bool append(const char* text, std::size_t length);

    const std::string& error() const { return error_; }
    // Whether the last append returned false because a stop signal came while
    // it waited for the lock; it wrote nothing and error() is empty.
    bool stopped() const { return stopped_; }

  private:
    // Opens the file for one append and checks that it is the file of the
    // first open. Returns the descriptor, or -1 after fail().
    int open();
    // Takes the file's lock, waiting for another holder. False when a stop
    // came first. Where locks are not supported the text is written unlocked:
    // its single write is still placed at the end in one piece.
    bool lock(int fd, bool& locked);
    bool fail(const char* what, int errorNumber);
    bool fail(const char* what, const std::string& reason);

    std::string path_;
    const char* noun_;
    std::string error_;
    const std::atomic<int>* stopSignal_;
    std::FILE* notices_;
    bool stopped_ = false;
    bool lockWaitNoticed_ = false;
    // The file the first open found, and where this run's last text ended in
    // it (regular files only): a later open must find the same file, no
    // shorter.
    bool opened_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool regular_ = false;
    off_t end_ = 0;
};

} // namespace tolvane
