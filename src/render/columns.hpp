#pragma once
// Rows of figures written from one list of columns: as CSV (RFC 4180), as the
// fields of JSON records and as aligned text or HTML tables. A figure is
// added once, as a column, and every form shows it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvane {

// One figure of a row: nothing (a figure that cannot be given), a count, a
// number, a 32-bit score or text.
struct Value {
    enum class Kind { None, Whole, Number, Score, Text };
    Kind kind = Kind::None;
    std::int64_t whole = 0;
    double number = 0.0;
    float score = 0.0f;
    std::string text;

    static Value none() { return {}; }
    static Value of(std::int64_t value) { return {Kind::Whole, value, 0.0, 0.0f, {}}; }
    static Value of(double value) { return {Kind::Number, 0, value, 0.0f, {}}; }
    static Value ofScore(float value) { return {Kind::Score, 0, 0.0, value, {}}; }
    static Value of(std::string value) { return {Kind::Text, 0, 0.0, 0.0f, std::move(value)}; }
    // `value` where `known`, else nothing.
    static Value known(bool known, double value) { return known ? of(value) : none(); }
};

// One column of rows of type Row. `name` heads it in CSV and names its field
// in JSON (empty: it is in neither); `heading` heads it in text tables and
// `text` gives its cells there (empty heading: not in them); `pageHeading`
// and `pageText` do the same for HTML tables (`pageText` is `text` where it
// is not set).
template <typename Row> struct Column {
    std::string name;
    std::function<Value(const Row&)> value;
    std::string heading;
    std::function<std::string(const Row&)> text;
    std::string pageHeading;
    std::function<std::string(const Row&)> pageText;
};

// A value as a CSV field: a count in decimal, a number or score in the
// shortest form that reads back as it ("inf" for an infinite number), text
// quoted where it must be, nothing as an empty field.
std::string csvValue(const Value& value);

// A value as the field `name` of `record`: counts as integers, numbers as
// doubles (infinite ones as the text "inf"), a score as the double its
// shortest decimal reads as, text as a string; nothing leaves the field out.
void addField(nlohmann::ordered_json& record, const std::string& name, const Value& value);

// Cells of an HTML table row: each escaped, numbers right-aligned.
std::string htmlCell(const std::string& text, bool number);
std::string htmlHeadRow(const std::vector<std::string>& headings);

// The CSV header fields of `columns`, after a comma each but the first of the line.
template <typename Row> void csvHeader(std::string& line, const std::vector<Column<Row>>& columns) {
    for (const Column<Row>& column : columns) {
        if (column.name.empty()) continue;
        if (!line.empty()) line += ',';
        line += column.name;
    }
}

// One row's CSV fields, as csvHeader names them.
template <typename Row>
void csvFields(std::string& line, bool first, const std::vector<Column<Row>>& columns,
               const Row& row) {
    for (const Column<Row>& column : columns) {
        if (column.name.empty()) continue;
        if (!first) line += ',';
        first = false;
        line += csvValue(column.value(row));
    }
}

template <typename Row>
void jsonFields(nlohmann::ordered_json& record, const std::vector<Column<Row>>& columns,
                const Row& row) {
    for (const Column<Row>& column : columns)
        if (!column.name.empty()) addField(record, column.name, column.value(row));
}

// The headings of a text table's columns, and one row's cells.
template <typename Row>
std::vector<std::string> tableHeadings(const std::vector<Column<Row>>& columns) {
    std::vector<std::string> headings;
    for (const Column<Row>& column : columns)
        if (!column.heading.empty()) headings.push_back(column.heading);
    return headings;
}
template <typename Row>
std::vector<std::string> tableCells(const std::vector<Column<Row>>& columns, const Row& row) {
    std::vector<std::string> cells;
    for (const Column<Row>& column : columns)
        if (!column.heading.empty()) cells.push_back(column.text(row));
    return cells;
}

// The same for an HTML table: its head row, and one row of number cells.
template <typename Row> std::string pageHeadRow(const std::vector<Column<Row>>& columns) {
    std::vector<std::string> headings;
    for (const Column<Row>& column : columns) {
        if (!column.pageHeading.empty()) headings.push_back(column.pageHeading);
    }
    return htmlHeadRow(headings);
}
template <typename Row>
std::string pageRow(const std::vector<Column<Row>>& columns, const Row& row) {
    std::string line = "<tr>";
    for (const Column<Row>& column : columns) {
        if (column.pageHeading.empty()) continue;
        line += htmlCell(column.pageText ? column.pageText(row) : column.text(row), true);
    }
    return line + "</tr>\n";
}

} // namespace tolvane
