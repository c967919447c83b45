// The command line's verbs: dispatch on the first word, each verb's own help
// and usage errors, and the experiment's options left as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entry.hpp"

namespace tolvane {
namespace {

// A verb that records what it was given.
struct Given {
    std::vector<std::string> files;
    int times = 0;
    bool ran = false;
};
// Shared at file scope because runCommandLine builds the verb through makeEcho, so a test never
// holds the EchoVerb and reads its results here instead.
Given given;

class EchoVerb final : public Verb {
  public:
    explicit EchoVerb(CLI::App& command) {
        // The options are bound to the fields of `given` by reference, so parsing writes straight
        // into the record and it has to outlive the command.
        command.add_option("FILE", given.files, "Files")->required();
        command.add_option("--times", given.times, "How often");
    }
    int run(std::FILE* out, std::FILE* /*err*/) override {
        // Set nowhere else, so a false `ran` after a call shows that help or a usage error ended
        // it before the verb was run.
        given.ran = true;
        return writeOutput(out, "echo ran\n") ? 0 : 1;
    }
};

std::unique_ptr<Verb> makeEcho(CLI::App& command) {
    return std::make_unique<EchoVerb>(command);
}

const VerbEntry VERBS[] = {{"echo", "Repeats its files", makeEcho}};

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(std::vector<std::string> words) {
    // Cleared before the verb is built, so files, count and flag from an earlier call cannot pass
    // for results of this one.
    given = Given{};
    std::vector<const char*> argv{"tolvane"};
    // By reference, since argv keeps pointers into the strings of `words`; a copy made per
    // iteration would leave them dangling.
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = runCommandLine(static_cast<int>(argv.size()), argv.data(), VERBS);
    // Braced initialisers are evaluated left to right, and each Get call also ends its capture, so
    // both streams are restored before the test's own checks print.
    Outcome outcome{status, testing::internal::GetCapturedStdout(),
                    testing::internal::GetCapturedStderr()};
    return outcome;
}

TEST(Verbs, TheFirstWordNamesTheVerbWhichGetsTheRest) {
    const Outcome o = run({"echo", "a.txt", "--times", "3", "b.txt"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "echo ran\n");
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(given.ran);
    EXPECT_EQ(given.files, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(given.times, 3);
}

TEST(Verbs, HelpOfAVerbIsItsOwnAndTheExperimentHelpListsThem) {
    const Outcome verbHelp = run({"echo", "--help"});
    EXPECT_EQ(verbHelp.status, 0);
    EXPECT_NE(verbHelp.out.find("tolvane echo"), std::string::npos) << verbHelp.out;
    EXPECT_NE(verbHelp.out.find("--times"), std::string::npos) << verbHelp.out;
    EXPECT_EQ(verbHelp.out.find("--attempts"), std::string::npos) << verbHelp.out;
    // Has to come before the next run(), which clears the record.
    EXPECT_FALSE(given.ran);

    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--attempts"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("echo"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Repeats its files"), std::string::npos) << help.out;
}

TEST(Verbs, UsageErrorsAreOneLineAndExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"echo"},                      // no file
        {"echo", "a", "--bogus"},      // unknown option
        {"echo", "a", "--times"},      // missing value
        {"echo", "a", "--times", "x"}, // malformed value
    };
    for (const auto& words : cases) {
        const Outcome o = run(words);
        SCOPED_TRACE(o.err);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // or npos.
        EXPECT_EQ(o.err.rfind("tolvane: echo: ", 0), 0u);
        // The first line feed is also the last character, so the message is exactly one line; the
        // prefix check above rules out empty text.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1);
        EXPECT_FALSE(given.ran);
    }
}

TEST(Verbs, AVerbNameLaterOnIsNoVerbAndExperimentErrorsStayAsTheyWere) {
    // As a value or after an option, the word is the experiment's.
    const Outcome later = run({"--attempts", "5", "echo"});
    EXPECT_EQ(later.status, 2);
    EXPECT_EQ(later.err, "tolvane: unexpected argument 'echo' (see tolvane --help)\n");
    // First, a word that is no verb names the verbs.
    const Outcome unknown = run({"ehco", "a.txt"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "tolvane: 'ehco' is not a verb; the verbs are echo (or give options of "
                           "the experiment; see tolvane --help)\n");
    // A leading option is not taken for a mistyped verb: unlike 'ehco', it gets the experiment's
    // own error, without a verb name in the prefix.
    const Outcome missing = run({"--seed"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "tolvane: --seed: needs a value\n");
    EXPECT_FALSE(given.ran);
}

} // namespace
} // namespace tolvane
