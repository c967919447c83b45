// Rows written from one list of columns: the CSV field and the JSON field of
// each kind of value, and a column left out of the forms it has no name in.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "render/columns.hpp"

namespace {

using tolvane::Column;
using tolvane::Value;

TEST(RenderColumnsTest, EachKindOfValueIsTheSameFigureInCsvAndJson) {
    struct Case {
        Value value;
        std::string csv;
        std::string json; // the record's text; "{}" when the field is left out
    };
    const std::vector<Case> cases{
        {Value::none(), "", "{}"},
        {Value::of(std::int64_t{400}), "400", R"({"f":400})"},
        {Value::of(0.1), "0.1", R"({"f":0.1})"},
        {Value::of(2.0), "2", R"({"f":2.0})"},
        {Value::of(std::numeric_limits<double>::infinity()), "inf", R"({"f":"inf"})"},
        // A score is the decimal of the float, not of its widened double.
        {Value::ofScore(85.2f), "85.2", R"({"f":85.2})"},
        {Value::of(std::string("a,\"b\"\nc")), "\"a,\"\"b\"\"\nc\"", R"({"f":"a,\"b\"\nc"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tolvane::csvValue(c.value), c.csv) << c.csv;
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        tolvane::addField(record, "f", c.value);
        EXPECT_EQ(record.dump(), c.json) << c.csv;
    }
}

TEST(RenderColumnsTest, AColumnShowsOnlyInTheFormsItIsNamedFor) {
    struct Row {
        int size;
        double rate;
    };
    const std::vector<Column<Row>> columns{
        {"stage",
         [](const Row& r) { return Value::of(std::int64_t{r.size}); },
         "stage",
         [](const Row& r) { return std::to_string(r.size); },
         "",
         {}},
        {"rate",
         [](const Row& r) { return Value::of(r.rate); },
         "",
         {},
         "rate",
         [](const Row&) { return std::string("<50%>"); }},
        {"", {}, "note", [](const Row&) { return std::string("n"); }, "note", {}},
    };
    const Row row{30, 0.5};
    std::string csv;
    tolvane::csvHeader(csv, columns);
    csv += '|';
    tolvane::csvFields(csv, true, columns, row);
    EXPECT_EQ(csv, "stage,rate|30,0.5");
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    tolvane::jsonFields(record, columns, row);
    EXPECT_EQ(record.dump(), R"({"stage":30,"rate":0.5})");
    EXPECT_EQ(tolvane::tableHeadings(columns), (std::vector<std::string>{"stage", "note"}));
    EXPECT_EQ(tolvane::tableCells(columns, row), (std::vector<std::string>{"30", "n"}));
    EXPECT_EQ(tolvane::pageRow(columns, row),
              "<tr><td class=\"n\">&lt;50%&gt;</td><td class=\"n\">n</td></tr>\n");
}

} // namespace
