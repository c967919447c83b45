#pragma once

#include <cstddef>
#include <string>

#include "driver/settings.hpp"

namespace tolvane {

// Largest texts the report writes: the header holds two series texts of at
// most 199 characters; an entry holds a listing of at most 4499.
constexpr std::size_t HEADER_TEXT_SIZE = 2048;
constexpr std::size_t ENTRY_TEXT_SIZE = LISTING_BUFFER_SIZE + 128;

// The report texts, Latin-1 ("ó" is byte 0xF3, "ú" 0xFA). Each formats into a
// caller's buffer and returns the text's length.
std::size_t formatReportHeader(const ExperimentSettings& settings, char* buffer, std::size_t size);
std::size_t formatStageSeparator(char* buffer, std::size_t size);
std::size_t formatImprovementEntry(int stageSize, int attempt, float score, const char* listing,
                                   char* buffer, std::size_t size);

// The report file, or another file written the same way. Every write opens the file for appending
// (creating it if needed), appends one whole text with a single write, and closes it again, so that
// everything written so far is in the file while a run goes on and two runs appending to one file
// never interleave inside a text. Runs also hold the file's advisory lock while they append. A
// write that fails part way (full disk, file-size limit) takes its partial text back, so the file
// always ends after a whole text. A failed open, write or close returns false and leaves a one-line
// reason, naming the file, in error().
class ReportFile {
  public:
    // `noun` names the file in error messages ("cannot write report '...'").
    explicit ReportFile(std::string path, const char* noun = "report")
        : path_(std::move(path)), noun_(noun) {}

    bool writeReportHeader(const ExperimentSettings& settings);
    bool writeStageSeparator();
    bool writeImprovementEntry(int stageSize, int attempt, float score, const char* listing);
    // Appends a text that is already formatted.
    bool append(const char* text, std::size_t length);

    const std::string& error() const { return error_; }

  private:
    bool fail(const char* what, int errorNumber);
    bool fail(const char* what, const std::string& reason);

    std::string path_;
    const char* noun_;
    std::string error_;
};

} // namespace tolvane
