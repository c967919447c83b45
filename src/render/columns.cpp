/*
 * Gives a single figure its form in each kind of output: a CSV field, a JSON field or an HTML
 * cell. CSV and JSON share one helper for the decimals of scores, so that a score shows the same
 * digits in both.
 */
#include "render/columns.hpp"

#include <charconv>
#include <cmath>

#include "render/svg_chart.hpp"
#include "render/text_table.hpp"

namespace tolvane {

namespace {

template <typename Number> std::string shortest(Number value) {
    char text[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same value of
    // the same type, so the float 0.1f gives "0.1".
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

} // namespace

std::string csvValue(const Value& value) {
    switch (value.kind) {
    case Value::Kind::None:
        return {};
    case Value::Kind::Whole:
        return std::to_string(value.whole);
    case Value::Kind::Number:
        return shortest(value.number);
    case Value::Kind::Score:
        return shortest(value.score);
    case Value::Kind::Text:
        return csvField(value.text);
    }
    return {};
}

void addField(nlohmann::ordered_json& record, const std::string& name, const Value& value) {
    switch (value.kind) {
    case Value::Kind::None:
        return;
    case Value::Kind::Whole:
        record[name] = value.whole;
        return;
    case Value::Kind::Number:
        // JSON has no infinity or NaN, and the library would write null for them; the text keeps
        // the figure.
        if (std::isfinite(value.number))
            record[name] = value.number;
        else
            record[name] = shortest(value.number);
        return;
    case Value::Kind::Score: {
        // The decimal a reader of the CSV sees, as a double.
        const std::string text = shortest(value.score);
        // Widening the float directly would give 0.10000000149011612 for 0.1f; read from the text
        // it is the double 0.1.
        double number = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), number);
        record[name] = number;
        return;
    }
    case Value::Kind::Text:
        record[name] = value.text;
        return;
    }
}

std::string htmlCell(const std::string& text, bool number) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + xmlText(text) + "</td>";
}

std::string htmlHeadRow(const std::vector<std::string>& headings) {
    std::string row = "<tr>";
    for (const std::string& heading : headings)
        row += "<th scope=\"col\">" + xmlText(heading) + "</th>";
    return row + "</tr>\n";
}

} // namespace tolvane
