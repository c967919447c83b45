// Reading the options into the experiment settings, and the usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/options.hpp"
#include "experiment/version.hpp"
#include "io/printable.hpp"
#include "model/experiment.hpp"
#include "program/target_series.hpp"
#include "support/usage_errors.hpp"

namespace tolvane {
namespace {

// Feeds argument lists to the parser inside the test process and looks at what comes back, without
// starting the executable. parse() builds an argv, calls parseCommandLine and bundles its Result
// with the settings and options it filled in. A test has to see an empty error() before it reads
// through command, because a failure holds no CommandLine. Two further tests go below the command
// line: one calls checkSeriesText directly for the exact limits of a series, the other gives the
// help formatter a small CLI11 app of its own.
struct Parsed {
    Result<CommandLine> command;
    ExperimentSettings settings;
    RunOptions options;

    // The exit status it asks for: 0 to run or after --help, else the failure's.
    int status() const { return command ? 0 : command.failure().status; }
    // The line main prints after "tolvane: ", empty when the command line reads.
    std::string error() const { return command ? "" : printableText(command.failure().message); }
};

Parsed parse(const std::vector<std::string>& arguments) {
    // argv[0] is the program's name, as main would get it; the options start at index 1.
    std::vector<const char*> argv{"tolvane"};
    // The loop variable must be a reference. A copy would die at the end of each pass and leave
    // its c_str() pointer dangling in argv.
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    // Fresh objects for each call, so an option that is not given shows its default and nothing
    // carries over from an earlier parse.
    ExperimentSettings settings;
    RunOptions options;
    Result<CommandLine> command =
        parseCommandLine(static_cast<int>(argv.size()), argv.data(), settings, options);
    // Built after the call has filled settings and options. The values follow the order in which
    // Parsed declares its members.
    return Parsed{std::move(command), settings, options};
}

using tolvane_test::describeArguments;
using tolvane_test::repeat;

TEST(CommandLine, NoOptionsIsTheFixedExperiment) {
    const Parsed p = parse({});
    // ASSERT, since the lines below reach through command, which has a value only when parsing
    // succeeded.
    ASSERT_EQ(p.error(), "");
    EXPECT_EQ(p.command->action, CommandLine::Action::Run);
    EXPECT_TRUE(p.command->output.empty());
    // Unset is different from 0, which is a seed a user may give.
    EXPECT_FALSE(p.options.seed.has_value());
    EXPECT_EQ(p.settings.attemptsPerStage, 100000);
    EXPECT_EQ(p.settings.stages, 12);
    EXPECT_EQ(p.settings.stepLimit, 130);
    EXPECT_EQ(p.settings.inputSeries, "1,2,3,4,5,6,7,8,9,10,11,12,13,");
    // The odd values are negated and the even ones kept, for the same 13 values as the inputs.
    // Both texts end in a comma, which the series format requires.
    EXPECT_EQ(p.settings.outputSeries, "-1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13,");
    EXPECT_EQ(p.options.reportPath, "Simular.txt");
    EXPECT_EQ(p.options.jobs, 1);
    EXPECT_FALSE(p.options.progress);
}

TEST(CommandLine, OptionsSetTheirSettings) {
    // check is a plain function pointer, so the lambdas in the table cannot capture anything. All
    // of them take both structures and leave the one they don't need unnamed.
    struct Case {
        std::vector<std::string> arguments;
        void (*check)(const ExperimentSettings&, const RunOptions&);
    };
    // Many rows sit on a limit: 4294967295 is 2^32 - 1, the largest seed. "010" would come out as
    // 8 if the leading zero meant octal.
    const Case cases[] = {
        {{"--seed", "0"},
         [](const ExperimentSettings&, const RunOptions& o) { EXPECT_EQ(o.seed, 0u); }},
        {{"--seed", "4294967295"},
         [](const ExperimentSettings&, const RunOptions& o) { EXPECT_EQ(o.seed, 4294967295u); }},
        {{"--seed=42"},
         [](const ExperimentSettings&, const RunOptions& o) { EXPECT_EQ(o.seed, 42u); }},
        // Decimal, not octal.
        {{"--seed", "010"},
         [](const ExperimentSettings&, const RunOptions& o) { EXPECT_EQ(o.seed, 10u); }},
        {{"--attempts", "1"},
         [](const ExperimentSettings& s, const RunOptions&) { EXPECT_EQ(s.attemptsPerStage, 1); }},
        {{"--attempts", "2147483647"},
         [](const ExperimentSettings& s, const RunOptions&) {
             // 2147483647 is 2^31 - 1, the largest signed 32-bit value, and must arrive without
             // wrapping.
             EXPECT_EQ(s.attemptsPerStage, 2147483647);
         }},
        {{"--stages", "1"},
         [](const ExperimentSettings& s, const RunOptions&) { EXPECT_EQ(s.stages, 1); }},
        {{"--stages", "12"},
         [](const ExperimentSettings& s, const RunOptions&) { EXPECT_EQ(s.stages, 12); }},
        {{"--step-limit", "1"},
         [](const ExperimentSettings& s, const RunOptions&) { EXPECT_EQ(s.stepLimit, 1); }},
        {{"--jobs", "256"},
         [](const ExperimentSettings&, const RunOptions& o) { EXPECT_EQ(o.jobs, 256); }},
        {{"--report", "out/r.txt"},
         [](const ExperimentSettings&, const RunOptions& o) {
             EXPECT_EQ(o.reportPath, "out/r.txt");
         }},
        {{"--progress"},
         [](const ExperimentSettings&, const RunOptions& o) { EXPECT_TRUE(o.progress); }},
        // The series are kept as given: the header prints them so.
        {{"--inputs", " 1,+2,-3,", "--outputs", "4,5,6,"},
         [](const ExperimentSettings& s, const RunOptions&) {
             // The leading blank and the plus sign survive, so the text is checked but not
             // rewritten from its parsed numbers.
             EXPECT_EQ(s.inputSeries, " 1,+2,-3,");
             EXPECT_EQ(s.outputSeries, "4,5,6,");
         }},
        {{"--inputs=-2147483648,2147483647,", "--outputs=0,,0,"},
         [](const ExperimentSettings& s, const RunOptions&) {
             // The "=" form ties a value that starts with "-" to its option. The two numbers are
             // the ends of the signed 32-bit range.
             EXPECT_EQ(s.inputSeries, "-2147483648,2147483647,");
             // The empty item between the commas is accepted and stays in the text.
             EXPECT_EQ(s.outputSeries, "0,,0,");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describeArguments(c.arguments));
        const Parsed p = parse(c.arguments);
        // Leaves the whole test at the first row that doesn't parse, so check never sees
        // half-filled settings.
        ASSERT_EQ(p.error(), "");
        EXPECT_EQ(p.command->action, CommandLine::Action::Run);
        c.check(p.settings, p.options);
    }
}

TEST(CommandLine, HelpAndVersionExitZero) {
    const Parsed help = parse({"--help"});
    ASSERT_EQ(help.error(), "");
    // Help counts as a success: error() is empty, status() is 0, and the text travels in output
    // with the action Exit.
    EXPECT_EQ(help.command->action, CommandLine::Action::Exit);
    for (const char* option : {"--seed", "--attempts", "--stages", "--step-limit", "--inputs",
                               "--outputs", "--report", "--jobs", "--progress", "--version"})
        EXPECT_NE(help.command->output.find(option), std::string::npos) << option;

    const Parsed version = parse({"--version"});
    ASSERT_EQ(version.error(), "");
    EXPECT_EQ(version.command->action, CommandLine::Action::Exit);
    EXPECT_EQ(version.command->output, std::string("tolvane ") + tolvane::version() + "\n");
}

// Every usage error: exit 2, one line that names the option and the problem.
TEST(CommandLine, BadInputIsAUsageError) {
    // The process test goes through the same table, so a case added there is checked both on the
    // parser's message and on the running program.
    for (const tolvane_test::UsageErrorCase& c : tolvane_test::usageErrorCases()) {
        SCOPED_TRACE(describeArguments(c.arguments));
        const Parsed p = parse(c.arguments);
        EXPECT_EQ(p.status(), 2);
        const std::string message = p.error();
        ASSERT_FALSE(message.empty());
        // The message itself has no newline at all, whereas the process test wants exactly one at
        // the end of stderr; the line ending is added outside the message.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // main puts "tolvane: " in front.
        EXPECT_NE(message.rfind("tolvane", 0), 0u) << message;
        for (const std::string& word : c.mentions)
            EXPECT_NE(message.find(word), std::string::npos)
                << "'" << word << "' not in: " << message;
    }
}

// Several seeds go to stageSeeds and leave seed unset; a single one goes to seed and leaves
// stageSeeds empty. The rows further down pin the complete error texts.
TEST(CommandLine, OneSeedPerStageAndALogPath) {
    const Parsed three = parse({"--stages", "3", "--seed", "7,0,4294967295", "--log", "run.jsonl"});
    ASSERT_EQ(three.error(), "");
    EXPECT_EQ(three.command->action, CommandLine::Action::Run);
    EXPECT_FALSE(three.options.seed.has_value());
    EXPECT_EQ(three.options.stageSeeds, (std::vector<std::uint32_t>{7, 0, 4294967295u}));
    EXPECT_EQ(three.options.logPath, "run.jsonl");
    // The order of the options does not matter; one value is the one seed.
    EXPECT_EQ(parse({"--seed=1,2", "--stages=2"}).options.stageSeeds,
              (std::vector<std::uint32_t>{1, 2}));
    // A range names its seeds in order, as a list does.
    const Parsed range = parse({"--stages", "3", "--seed", "7-8,7"});
    // "7-8,7" is expanded to 7, 8 and 7: three seeds for three stages. The repeated 7 is kept.
    EXPECT_EQ(range.error(), "");
    EXPECT_EQ(range.options.stageSeeds, (std::vector<std::uint32_t>{7, 8, 7}));
    // With one stage a single seed would also fit as a list of one per stage; it is still stored
    // as the one seed.
    const Parsed one = parse({"--stages", "1", "--seed", "9"});
    EXPECT_EQ(one.options.seed, 9u);
    EXPECT_TRUE(one.options.stageSeeds.empty());

    // The first row gives no --stages, so its two seeds are measured against the default 12. The
    // range 0-4294967295 holds 4294967296 seeds, one more than 32 bits can count, so the message
    // also shows that the count does not wrap to 0.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } errors[] = {
        {{"--seed", "1,2"}, "--seed: 2 seeds for 12 stages; give one seed, or one per stage"},
        {{"--stages", "2", "--seed", "1,2,3"},
         "--seed: 3 seeds for 2 stages; give one seed, or one per stage"},
        {{"--stages", "2", "--seed", "1,"},
         "--seed: an empty item in '1,'; items are separated by single commas"},
        {{"--stages", "2", "--seed", "1,4294967296"},
         "--seed: '4294967296' is out of range (seeds are 0 to 4294967295)"},
        {{"--stages", "2", "--seed", "0-4294967295"},
         "--seed: 4294967296 seeds for 2 stages; give one seed, or one per stage"},
        {{"--log", ""}, "--log: the path is empty"},
    };
    for (const auto& c : errors) {
        const Parsed p = parse(c.arguments);
        // EXPECT lets the remaining rows run after a mismatch, and the arguments in the message
        // tell which row failed.
        EXPECT_EQ(p.status(), 2) << describeArguments(c.arguments);
        EXPECT_EQ(p.error(), c.message) << describeArguments(c.arguments);
    }
}

// Limits are approached from both sides where the rows allow it: an item of 31 characters passes
// and one of 32 fails, 50 values pass and 51 fail.
TEST(CheckSeriesText, CapacityLimitsAreExact) {
    // The zeros lengthen the item without changing its value, so a refusal of the longer one
    // cannot come from the number's size.
    const std::string value31 = std::string(30, '0') + "7";           // 31 characters, the value 7
    const std::string text199 = repeat(value31 + ",", 6) + "000001,"; // 192 + 7 characters
    // Guards the construction: the accepted row is only worth something at exactly 199 characters.
    // The text holds just 7 values, well under the limit of 50.
    ASSERT_EQ(text199.size(), 199u);
    struct Case {
        std::string text;
        bool accepted;
    };
    // "5,6" fails because its last value lacks the closing comma. A trailing blank passes but a
    // trailing newline does not. The row with the NUL byte gives its length, 3, because a string
    // built from the literal alone would stop at the NUL and be just "1,".
    const Case cases[] = {
        {value31 + ",", true},
        {"0" + value31 + ",", false}, // a token of 32 characters
        {" " + value31 + ",", false}, // blanks count
        {repeat("9,", 50), true},
        {repeat("9,", 51), false},
        {repeat("9,", 50) + ",,,", true}, // empty tokens give no value
        {text199, true},
        {"0" + text199, false},
        {"-2147483648,2147483647,", true},
        {"-2147483649,", false},
        {"2147483648,", false},
        {"+7, 8,-0,", true},
        {"12 ,", true},  // the conversion stops at the blank, as the series reads it
        {"1,2, ", true}, // trailing blanks after the last comma give no value
        {"-,", false},
        {"4x,", false},
        {"5,6", false},
        {"", false},
        // Control characters would break the report header's lines.
        {"1,\n2,", false},
        {"1,2,\n", false},
        {"\t1,", false},
        {"1\r,", false},
        {"1,\f", false},
        {"1,\x7f", false},
        {std::string("1,\0", 3), false},
    };
    for (const Case& c : cases) {
        // Some texts hold control characters, so the trace prints them in their printable form.
        SCOPED_TRACE(printableText(c.text));
        const std::optional<Failure> problem = checkSeriesText(c.text);
        // checkSeriesText returns a Failure for a refused text and nothing for a good one, hence
        // the negation. The problem's message is read only when there is one.
        EXPECT_EQ(!problem.has_value(), c.accepted) << (problem ? problem->message : "");
    }
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

// The help's option column: a value named by its type name alone, choices as
// a|b, a positional by its name, and a description never one space from its
// option (where CLI11's own column leaves one, a man-page tool reads the two
// as one option).
TEST(PlainHelp, NamesValuesPlainlyAndKeepsTwoSpacesBeforeDescriptions) {
    CLI::App app{"", "tool"};
    app.formatter(plainHelpFormatter());
    // The value must be in place before capture_default_str() below, which takes it for the help
    // at that moment and gives "N=3".
    int count = 3;
    std::string kind, named, oneShort, exact;
    std::vector<std::string> files;
    // The range check would normally add its bounds to the help; the column must show only the
    // type name and the default.
    app.add_option("--count", count, "How many")
        ->type_name("N")
        ->check(CLI::Range(1, 12))
        ->capture_default_str();
    // No type name is given here, so "red|blue" has to be derived from the set of choices, in the
    // order listed.
    app.add_option("--kind", kind, "Which")->check(CLI::IsMember({"red", "blue"}));
    // Has both a type name and a set of choices; the choices must appear once, not a second time
    // behind the name.
    app.add_option("--format", named, "Named")
        ->type_name("table|csv")
        ->check(CLI::IsMember({"table", "csv"}));
    // Indented, 28 columns: two spaces left before the column of 30.
    app.add_option("--wide-option-of-26x", exact, "Fits")->type_name("VALUE");
    // 29 columns, where CLI11's own leaves one space.
    app.add_option("--wide-option-of-27-x", oneShort, "Own line")->type_name("VALUE");
    // A positional that fills a vector takes several values, shown by "...", and required() adds
    // the word REQUIRED.
    app.add_option("REPORT", files, "Reports")->required();
    const std::string help = app.help();
    // Descriptions start at column 30. One that has to move to a line of its own is indented by
    // the same width.
    const std::string pad(30, ' ');
    // Each expected text includes its indent and its newline, so both the gap and the end of the
    // line are fixed, while the order of the options is left open.
    for (const std::string& line : {std::string("  --count N=3                 How many\n"),
                                    std::string("  --kind red|blue             Which\n"),
                                    std::string("  --format table|csv          Named\n"),
                                    std::string("  --wide-option-of-26x VALUE  Fits\n"),
                                    "  --wide-option-of-27-x VALUE\n" + pad + "Own line\n",
                                    std::string("  REPORT ... REQUIRED         Reports\n")})
        EXPECT_NE(help.find(line), std::string::npos) << line << "in:\n" << help;
    // Pieces of CLI11's usual notation for types, sets and ranges. They are looked for in the
    // whole help, so none may turn up outside the option column either.
    for (const char* notation : {":INT", ":{", " in [", "TEXT"})
        EXPECT_EQ(help.find(notation), std::string::npos) << notation << " in:\n" << help;
}

} // namespace
} // namespace tolvane
