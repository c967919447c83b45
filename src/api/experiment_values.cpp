/*
 * Reads experiment settings from text and hands back either a checked value or a one-line failure
 * that starts with the option's name. Generation shares and series files are gathered in local
 * variables and copied to the caller's only after the last check. Whole numbers in both go through
 * readInt32, and the finished series texts also pass checkSeriesText.
 */
#include "api/experiment_values.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "io/file_system.hpp"
#include "io/read_file.hpp"
#include "model/experiment.hpp"
#include "program/program_generation.hpp"
#include "program/target_series.hpp"

namespace tolvane {

namespace {

// A plain char pointer, so a message must join it to a std::string; two pointers cannot be added.
constexpr const char* GENERATION = "--generation: ";

// Built from GENERATION_KEYS, so the messages follow that table when a key is added.
std::string keyList() {
    std::string list;
    for (const GenerationKey& key : GENERATION_KEYS)
        list += std::string(list.empty() ? "" : ", ") + key.name;
    return list;
}

// A decimal whole number within 32 bits: an optional "-" and digits only.
bool readInt32(std::string_view text, std::int32_t& value) {
    if (text.empty() || text[0] == '+') return false;
    // from_chars stops at the first character that does not fit: "12x" reads as 12 with end at the
    // x, which the comparison with the text's end refuses. 2147483648 fails as out of range.
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return problem == std::errc() && end == text.data() + text.size();
}

// Gives a view into the caller's text, which must outlive it. Carriage returns count as blanks, so
// lines ending in CR LF read like the others.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\r\v\f";
    const std::size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

} // namespace

std::optional<Failure> readGenerationText(const std::string& text, GenerationSettings& generation) {
    // Starting from the current settings lets checkGeneration judge the named fields together with
    // those left alone.
    GenerationSettings read = generation;
    std::vector<std::string_view> given;
    const std::string_view all = text;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = all.find(',', start);
        // Without a further comma the length is far too large and substr cuts it at the end of the
        // text. After a trailing comma, as in "if=30,", the item is empty and is refused below.
        const std::string_view item = all.substr(start, comma - start);
        // The first equals sign splits the item, so "if=3=4" has the value "3=4", which readInt32
        // refuses.
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return Failure::usage(GENERATION + std::string("'") + std::string(item) +
                                  "' is not KEY=VALUE (keys: " + keyList() + ")");
        const std::string_view name = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        const GenerationKey* key = nullptr;
        for (const GenerationKey& candidate : GENERATION_KEYS)
            if (name == candidate.name) key = &candidate;
        if (key == nullptr)
            return Failure::usage(GENERATION + std::string("unknown key '") + std::string(name) +
                                  "' (keys: " + keyList() + ")");
        // Names are compared as text, so a repeated key is an error even when both values agree.
        for (const std::string_view earlier : given)
            if (earlier == name)
                return Failure::usage(GENERATION + std::string("'") + std::string(name) +
                                      "' is given twice");
        given.push_back(name);
        std::int32_t number = 0;
        if (!readInt32(value, number))
            return Failure::usage(GENERATION + std::string(item) + ": '" + std::string(value) +
                                  "' is not a 32-bit whole number");
        // The table entry holds a pointer to a member, which selects the field to set.
        read.*key->field = number;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (auto problem = checkGeneration(read)) return Failure::usage(GENERATION + problem->message);
    generation = read;
    return std::nullopt;
}

Result<double> readStopAtText(const std::string& text) {
    double value = 0.0;
    // The fixed format takes no exponent: "1e3" stops at the e and fails the end test. It still
    // accepts "inf" and "nan", hence the test for a finite value, as a comparison with NaN would
    // not refuse it.
    const auto [end, problem] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || text[0] == '-' || text[0] == '+' || problem != std::errc() ||
        end != text.data() + text.size() || !std::isfinite(value) ||
        value >= static_cast<double>(INITIAL_BEST_SCORE))
        return Failure::usage(
            "--stop-at: '" + text +
            "' is not a score to stop at (a number from 0 to below 999999, such as 0 or 0.5)");
    return value;
}

std::optional<Failure> readSeriesFile(const std::string& path, std::string& inputs,
                                      std::string& outputs) {
    const std::string where = "--series: '" + path + "'";
    const Result<FileStatus> status = fileStatus(path);
    if (!status) return Failure::unreadable(where + ": " + status.failure().message);
    if (status->folder())
        return Failure::usage(where + " is a directory, not a file of two columns");
    // Opened without waiting: a FIFO that no process writes reads as empty.
    Result<InputFile> opened = InputFile::open(path);
    if (!opened) return Failure{where + ": " + opened.failure().message, opened.failure().status};
    // Far more than 50 rows take, so that a device without end is not read for ever.
    constexpr std::size_t MOST_BYTES = 1 << 20;
    std::string bytes;
    // Asking for one byte over the limit tells a file of exactly 1048576 bytes, which passes, from
    // a longer one.
    if (auto failure = opened->readInto(bytes, MOST_BYTES + 1))
        return Failure::unreadable(where + ": " + failure->message);
    if (bytes.size() > MOST_BYTES)
        return Failure::usage(where + " is longer than " + std::to_string(MOST_BYTES) +
                              " bytes; a series file holds at most " +
                              std::to_string(TargetSeries::CAPACITY) + " rows");

    std::string xs;
    std::string ys;
    int rows = 0;
    bool csv = false;
    bool first = true;
    // The byte-order mark that spreadsheets write before a CSV file's header.
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    std::size_t start = bytes.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    for (int line = 1; start < bytes.size(); ++line) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        const std::string_view text = trimmed(std::string_view(bytes).substr(start, end - start));
        // Moved on before the checks, since a continue for a blank line or the header would
        // otherwise read the same line again. Blank lines still count in the line number.
        start = end + 1;
        const std::string at = where + " line " + std::to_string(line) + ": ";
        if (text.empty()) continue;
        // Only the first line that is not blank can be the header. Case and inner blanks are
        // ignored, so "X , Y" matches; without a header, "1,2" is read as blank-separated and
        // refused.
        if (first) {
            first = false;
            std::string lower;
            for (const char c : text)
                if (c != ' ' && c != '\t')
                    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "x,y") {
                csv = true;
                continue;
            }
        }
        std::string_view x;
        std::string_view y;
        if (csv) {
            // Exactly one comma is allowed. A missing value, as in "1,", gets past this test and
            // is refused by readInt32 as empty.
            const std::size_t comma = text.find(',');
            if (comma == std::string_view::npos ||
                text.find(',', comma + 1) != std::string_view::npos)
                return Failure::usage(at + "expected two values 'x,y', as the header 'x,y' says");
            x = trimmed(text.substr(0, comma));
            y = trimmed(text.substr(comma + 1));
        } else {
            const std::size_t gap = text.find_first_of(" \t");
            // For "3  7" the gap is at 1 and the second value at 3. Any blank after that means a
            // third column, because the line's ends are already trimmed.
            const std::size_t second =
                gap == std::string_view::npos ? gap : text.find_first_not_of(" \t", gap);
            if (second == std::string_view::npos ||
                text.find_first_of(" \t", second) != std::string_view::npos)
                return Failure::usage(
                    at + "expected two numbers x and y separated by blanks (or a CSV file "
                         "whose first line is 'x,y')");
            x = text.substr(0, gap);
            y = text.substr(second);
        }
        for (const std::string_view value : {x, y}) {
            // The number is only a check; the original text is what joins the series.
            std::int32_t number = 0;
            if (!readInt32(value, number))
                return Failure::usage(at + "'" + std::string(value) + "' is not a 32-bit integer");
        }
        if (++rows > TargetSeries::CAPACITY)
            return Failure::usage(at + "more than " + std::to_string(TargetSeries::CAPACITY) +
                                  " rows; a series holds at most " +
                                  std::to_string(TargetSeries::CAPACITY) + " values");
        // Rows "1 2" and "3 4" give "1,3," and "2,4,", so position n in both texts comes from the
        // same row.
        xs += std::string(x) + ",";
        ys += std::string(y) + ",";
    }
    // Reached by an empty file, one of blank lines, or a header alone.
    if (rows == 0) return Failure::usage(where + " holds no rows of x and y");
    if (auto problem = checkSeriesText(xs))
        return Failure::usage(where + ": the inputs: " + problem->message);
    if (auto problem = checkSeriesText(ys))
        return Failure::usage(where + ": the outputs: " + problem->message);
    inputs = xs;
    outputs = ys;
    return std::nullopt;
}

} // namespace tolvane
