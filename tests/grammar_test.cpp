// One grammar for every verb and the experiment: -o/--output with "-" for
// standard output and missing folders made, --format of each kind, "--", and
// bad values, each refused with one line "tolvane: VERB: ..." naming the option.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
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

// A verb with the arguments that make it run on the fixture's files; "" is
// the experiment itself.
struct Verb {
    std::string name;
    std::vector<std::string> arguments;
    bool printsData; // takes --format
};

const std::vector<std::string> SMALL{"--attempts", "300", "--stages", "2"};

std::vector<Verb> verbs() {
    std::vector<std::string> experiment{"--seed", "3", "--quiet"};
    experiment.insert(experiment.end(), SMALL.begin(), SMALL.end());
    std::vector<std::string> sweep{"sweep", "--seed", "0-1", "--quiet"};
    sweep.insert(sweep.end(), SMALL.begin(), SMALL.end());
    return {
        {"", experiment, false},
        {"sweep", sweep, false},
        {"sweep-summary", {"sweep-summary", "s.jsonl"}, true},
        {"audit", {"audit", "r.txt"}, true},
        {"summary", {"summary", "r.txt", "--log", "l.jsonl"}, true},
        {"export", {"export", "r.txt", "--log", "l.jsonl"}, true},
        {"plot", {"plot", "r.txt"}, false},
    };
}

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

std::string shown(const std::vector<std::string>& arguments) {
    std::string text = "tolvane";
    for (const std::string& word : arguments)
        text += " [" + word + "]";
    return text;
}

// The message style: one line, "tolvane: VERB: " (or "tolvane: " for the
// experiment), holding `said`.
void expectUsageError(const Outcome& outcome, const Verb& verb, const std::string& said) {
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_EQ(splitLines(outcome.err).size(), 1u) << outcome.err;
    const std::string start = verb.name.empty() ? "tolvane: " : "tolvane: " + verb.name + ": ";
    EXPECT_EQ(outcome.err.rfind(start, 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(said), std::string::npos) << "'" << said << "' in " << outcome.err;
}

class Grammar : public testing::Test {
  protected:
    void SetUp() override {
        // A report with its log, and a sweep's results.
        ASSERT_EQ(runTolvaneIn(folder.path(),
                               with({"--seed", "3", "-o", "r.txt", "--log", "l.jsonl"}, SMALL))
                      .status,
                  0);
        ASSERT_EQ(
            runTolvaneIn(folder.path(),
                         with({"sweep", "--seeds", "0-2", "--out", "s.jsonl", "--quiet"}, SMALL))
                .status,
            0);
    }
    // Removes what a run wrote beside the fixture's files.
    void clean() {
        for (const char* name : {"out", "o.jsonl", "o.sweep.json", "Simular.txt"})
            std::filesystem::remove_all(folder.file(name));
    }
    TempFolder folder;
};

TEST_F(Grammar, OutputToStdoutOrToAFileInAFolderMadeForIt) {
    for (const Verb& verb : verbs()) {
        SCOPED_TRACE(verb.name);
        clean();
        const Outcome toStdout = runTolvaneIn(folder.path(), with(verb.arguments, {"-o", "-"}));
        EXPECT_EQ(toStdout.status, 0) << toStdout.err;
        EXPECT_FALSE(toStdout.out.empty());
        EXPECT_FALSE(std::filesystem::exists(folder.file("-")));

        const std::string path = verb.name == "sweep" ? "out/new/o.jsonl" : "out/new/o.txt";
        const Outcome toFile = runTolvaneIn(folder.path(), with(verb.arguments, {"-o", path}));
        EXPECT_EQ(toFile.status, 0) << toFile.err;
        EXPECT_EQ(toFile.out, "");
        const std::string written = readFile(folder.file(path));
        EXPECT_FALSE(written.empty());
        // The same bytes either way, but for the sweep's timings and the
        // report's header, which both carry nothing of the path.
        if (verb.name != "sweep") {
            EXPECT_EQ(written, toStdout.out);
        }
    }
    // The long names and the older ones are the same option.
    clean();
    for (const auto& arguments :
         {with(verbs()[0].arguments, {"--report", "out/a.txt"}),
          with(verbs()[1].arguments, {"--out", "out/a.jsonl"}),
          with({"sweep", "--seeds", "0-1", "--quiet", "--output", "out/b.jsonl"}, SMALL),
          with(verbs()[5].arguments, {"--output", "out/e.csv"})}) {
        SCOPED_TRACE(shown(arguments));
        EXPECT_EQ(runTolvaneIn(folder.path(), arguments).status, 0);
    }
    for (const char* name : {"a.txt", "a.jsonl", "a.sweep.json", "b.jsonl", "e.csv"})
        EXPECT_TRUE(std::filesystem::exists(folder.file(std::string("out/") + name))) << name;
}

TEST_F(Grammar, EveryFormatOfEveryVerbThatPrintsData) {
    for (const Verb& verb : verbs()) {
        if (!verb.printsData) continue;
        for (const std::string format : {"table", "csv", "jsonl"}) {
            SCOPED_TRACE(verb.name + " --format " + format);
            const Outcome outcome =
                runTolvaneIn(folder.path(), with(verb.arguments, {"--format", format}));
            // audit exits 0: the fixture's report holds together.
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            const std::vector<std::string> lines = splitLines(outcome.out);
            // No finding of the audit is no line of JSON.
            if (verb.name == "audit" && format == "jsonl") {
                EXPECT_EQ(outcome.out, "");
                continue;
            }
            ASSERT_FALSE(lines.empty());
            if (format == "jsonl") {
                for (const std::string& line : lines) {
                    const auto record = nlohmann::json::parse(line);
                    EXPECT_TRUE(record["record"].is_string()) << line;
                    EXPECT_EQ(record["format_version"], 1) << line;
                }
            } else if (format == "csv") {
                // A header of snake_case names, rows ended by CRLF.
                EXPECT_NE(lines[0].find(','), std::string::npos) << lines[0];
                EXPECT_EQ(lines[0].find_first_of(" ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
                    << lines[0];
                EXPECT_NE(outcome.out.find("\r\n"), std::string::npos);
            } else {
                EXPECT_NE(lines[0][0], '{');
                EXPECT_EQ(outcome.out.find("\r\n"), std::string::npos);
            }
        }
    }
    // The export's seeds come from the log beside the report.
    const Outcome entries =
        runTolvaneIn(folder.path(), {"export", "r.txt", "--log", "l.jsonl", "--format", "jsonl"});
    for (const std::string& line : splitLines(entries.out))
        EXPECT_EQ(nlohmann::json::parse(line)["seed"], 3) << line;
}

TEST_F(Grammar, DoubleDashEndsTheOptions) {
    // After "--" a word that looks like an option is a file.
    tolvane_test::writeFile(folder.file("-r.txt"), readFile(folder.file("r.txt")));
    for (const Verb& verb : verbs()) {
        if (verb.name.empty() || verb.name == "sweep" || verb.name == "sweep-summary") continue;
        SCOPED_TRACE(verb.name);
        std::vector<std::string> arguments = {verb.name, "-o", "-", "--", "-r.txt"};
        EXPECT_EQ(runTolvaneIn(folder.path(), arguments).status, 0);
    }
    const Outcome summary =
        runTolvaneIn(folder.path(), {"sweep-summary", "--format", "csv", "--", "s.jsonl"});
    EXPECT_EQ(summary.status, 0) << summary.err;
    // The experiment takes no words: "--" alone ends nothing; after it a word
    // is refused.
    expectUsageError(runTolvaneIn(folder.path(), with(verbs()[0].arguments, {"--", "x"})),
                     verbs()[0], "unexpected argument 'x' after --");
}

TEST_F(Grammar, BadValuesAreOneLineNamingTheOption) {
    const std::string before = readFile(folder.file("r.txt"));
    for (const Verb& verb : verbs()) {
        SCOPED_TRACE(verb.name);
        struct Case {
            std::vector<std::string> more;
            std::string said;
        };
        std::vector<Case> cases = {
            // An option in place of a value.
            {{"-o", "--quiet"}, "-o: needs a value"},
            {{"-o", "--", "x"}, "-o: needs a value"},
            {{"--output", "-o", "x"}, "--output: needs a value"},
            {{"-o"}, "-o: needs a value"},
            {{"--output="}, "--output: needs a value"},
            {{"-o", ""}, "the path is empty"},
            {{"--bogus"}, "unknown option '--bogus'"},
            {{"--help=x"}, "--help: takes no value"},
        };
        if (verb.printsData) {
            cases.push_back({{"--format", "xml"}, "--format"});
            cases.push_back({{"--format", "-o", "x"}, "--format: needs a value"});
            cases.push_back({{"-o", "--format", "csv"}, "-o: needs a value"});
        }
        if (verb.name == "sweep") {
            cases.push_back({{"--out", "--quiet"}, "--out: needs a value"});
            cases.push_back({{"--log", "--quiet"}, "--log: needs a value"});
        }
        if (verb.name.empty()) {
            cases.push_back({{"--report", "--quiet"}, "--report: needs a value"});
            cases.push_back({{"--log", "--progress"}, "--log: needs a value"});
        }
        if (verb.name == "export" || verb.name == "summary")
            cases.push_back({{"--log", "r.txt"}, "--log: r.txt: line 1: not JSON"});
        for (const Case& c : cases) {
            const std::vector<std::string> arguments = with(verb.arguments, c.more);
            SCOPED_TRACE(shown(arguments));
            expectUsageError(runTolvaneIn(folder.path(), arguments), verb, c.said);
        }
    }
    // Nothing was written: no file named after an option, the report as it was.
    for (const char* name : {"--quiet", "--format", "-o", "x", "Simular.txt"})
        EXPECT_FALSE(std::filesystem::exists(folder.file(name))) << name;
    EXPECT_EQ(readFile(folder.file("r.txt")), before);
    // An unknown verb names the verbs.
    const Outcome unknown = runTolvaneIn(folder.path(), {"exprot", "r.txt"});
    expectUsageError(unknown, verbs()[0], "'exprot' is not a verb");
    for (const Verb& verb : verbs())
        EXPECT_NE(unknown.err.find(verb.name), std::string::npos) << verb.name;
}

// Every verb's help, read from the verbs the program lists: its -o line says
// once, in parentheses, that "-" is the standard output; one helper adds that
// to every verb's own words.
TEST(Help, EveryVerbsOutputOptionSaysItsStandardOutputOnce) {
    TempFolder folder;
    const Outcome top = runTolvaneIn(folder.path(), {"--help"});
    ASSERT_EQ(top.status, 0);
    const std::vector<std::string> lines = splitLines(top.out);
    std::vector<std::string> names{""};
    const auto listed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Subcommands", 0) == 0;
    });
    for (auto line = listed; line != lines.end(); ++line)
        if (line->rfind("  ", 0) == 0 && line->size() > 2 && (*line)[2] != ' ')
            names.push_back(line->substr(2, line->find(' ', 2) - 2));
    ASSERT_GE(names.size(), 8u) << top.out;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.empty() ? "the experiment" : name);
        const Outcome help =
            runTolvaneIn(folder.path(), name.empty() ? std::vector<std::string>{"--help"}
                                                     : std::vector<std::string>{name, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        for (const std::string& line : splitLines(help.out)) {
            const std::size_t first = line.find("standard output)");
            if (first != std::string::npos) {
                EXPECT_EQ(line.find("standard output)", first + 1), std::string::npos) << line;
            }
        }
    }
}

TEST_F(Grammar, ProgressAndQuietMeanTheSameForARunAndASweep) {
    for (const Verb& verb : {verbs()[0], verbs()[1]}) {
        SCOPED_TRACE(verb.name);
        std::vector<std::string> base;
        for (const std::string& word : verb.arguments)
            if (word != "--quiet") base.push_back(word);
        clean();
        const Outcome quiet =
            runTolvaneIn(folder.path(), with(base, {"--progress", "--quiet", "-o", "out/q"}));
        EXPECT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
        clean();
        const Outcome shown =
            runTolvaneIn(folder.path(), with(base, {"--quiet", "--progress", "-o", "out/p"}));
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_NE(shown.err, "");
    }
}

// A byte that is no UTF-8 in a file that is no report is shown escaped once,
// by every verb that reads reports.
TEST(Messages, QuoteTheFilesBytesEscapedOnce) {
    TempFolder folder;
    tolvane_test::writeFile(folder.file("latin1.txt"), "x\xF3y\n");
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"audit", "latin1.txt"},
                                               {"summary", "latin1.txt"},
                                               {"export", "latin1.txt"},
                                               {"plot", "latin1.txt", "-o", "p.svg"}}) {
        SCOPED_TRACE(arguments[0]);
        const Outcome outcome = runTolvaneIn(folder.path(), arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("'x\\xf3y'"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("\\\\"), std::string::npos) << outcome.err;
    }
}

} // namespace
