// Files and outputs as a hostile user would hand them over: valid JSON of the
// wrong shape, outputs shared between runs or with their own inputs, FIFOs,
// locks held by others.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace {

using tolvane_test::Outcome;
using tolvane_test::readFile;
using tolvane_test::runTolvaneIn;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;
using Json = nlohmann::ordered_json;

const std::vector<std::string> SMALL_SWEEP{"sweep", "--seeds",  "0-1", "--attempts",
                                           "50",    "--stages", "1",   "--quiet"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// One line on stderr, with every piece of `said` in it.
void expectOneLineSaying(const Outcome& outcome, const std::vector<std::string>& said) {
    EXPECT_EQ(splitLines(outcome.err).size(), 1u) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("tolvane: ", 0), 0u) << outcome.err;
    for (const std::string& piece : said)
        EXPECT_NE(outcome.err.find(piece), std::string::npos)
            << "'" << piece << "' in " << outcome.err;
}

// Valid JSON whose fields have the wrong kind, or are missing, given to every
// verb that reads a sweep's results: one line naming the file, line and field,
// status 2, and the file untouched.
TEST(HostileFiles, SweepFilesOfTheWrongShapeAreRefusedNamingLineAndField) {
    TempFolder folder;
    ASSERT_EQ(runTolvaneIn(folder.path(), with(SMALL_SWEEP, {"--out", "whole.jsonl"})).status, 0);
    // The settings record beside the results as line 0, then the records.
    std::vector<std::string> lines = splitLines(readFile(folder.file("whole.sweep.json")));
    ASSERT_EQ(lines.size(), 1u);
    for (const std::string& line : splitLines(readFile(folder.file("whole.jsonl"))))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);

    struct Case {
        const char* what;
        std::size_t line; // from 0
        std::function<void(Json&)> change;
        const char* field;
    };
    const Case cases[] = {
        {"record is a number", 1, [](Json& r) { r["record"] = 5; }, "'record'"},
        {"seeds is a number", 0, [](Json& r) { r["seeds"] = 5; }, "'seeds'"},
        {"shard is null", 0, [](Json& r) { r["shard"] = nullptr; }, "'shard'"},
        {"shard is a list", 0,
         [](Json& r) {
             r["shard"] = Json::array({0, 1});
         },
         "'shard'"},
        {"inputs missing", 0, [](Json& r) { r["settings"].erase("inputs"); }, "'settings.inputs'"},
        {"generation a text", 0, [](Json& r) { r["settings"]["generation"] = "x"; },
         "'settings.generation'"},
        {"a share a text", 0, [](Json& r) { r["settings"]["generation"]["if_share"] = "1"; },
         "'settings.generation.if_share'"},
        {"version missing", 0, [](Json& r) { r.erase("version"); }, "'version'"},
        {"record of the first line a list", 0, [](Json& r) { r["record"] = Json::array(); },
         "'record'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> changed = lines;
        Json record = Json::parse(changed[c.line]);
        c.change(record);
        changed[c.line] = record.dump();
        std::string text;
        for (std::size_t i = 1; i < changed.size(); ++i)
            text += changed[i] + "\n";
        writeFile(folder.file("bad.sweep.json"), changed[0] + "\n");
        writeFile(folder.file("bad.jsonl"), text);
        const std::string where =
            c.line == 0 ? std::string("bad.sweep.json") : "line " + std::to_string(c.line);
        const std::vector<std::vector<std::string>> verbs = {
            {"sweep-summary", "bad.jsonl"},
            {"plot", "--sweep", "bad.jsonl", "-o", "plot.svg"},
            with(SMALL_SWEEP, {"--out", "bad.jsonl", "--resume"}),
        };
        for (const auto& arguments : verbs) {
            SCOPED_TRACE(arguments[0]);
            const Outcome outcome = runTolvaneIn(folder.path(), arguments);
            EXPECT_EQ(outcome.status, 2) << outcome.err;
            expectOneLineSaying(outcome, {"bad.jsonl", where, c.field});
            EXPECT_EQ(readFile(folder.file("bad.jsonl")), text);
        }
    }
}

} // namespace
