/*
 * Builds the table of command lines that the program has to refuse, each with the fragments its
 * message must contain. usageErrorCases() makes the table anew on each call and returns it by
 * value, so callers share no state and may change their copy. A caller runs or parses a row's
 * arguments, looks for the row's mentions in the message, and can name a failing row with
 * describeArguments(). repeat() spells out the rows whose text is too long to write by hand. The
 * calls need no particular order.
 */
#pragma once
// The usage errors of the command line, for the parser test and the
// whole-process test alike: each must end the run with status 2 and one line
// that holds every one of its mentions.

#include <string>
#include <vector>

namespace tolvane_test {

// An aggregate filled by position: a row below is two braced lists, the arguments first and the
// mentions second. Both members have the same type, so swapping them, or a row's two lists, would
// still compile and only spoil the check.
struct UsageErrorCase {
    // The words after the program's name, one element to a word. No shell splits them, so " 5"
    // stays one argument with its blank, "" stays an empty argument, and "--population=5" is one
    // word where "--population", "0" is two.
    std::vector<std::string> arguments;
    // Fragments of the message, so that its wording can change around them. {"--seed", "'abc'",
    // "not a seed"} asks for the option, the quoted value and the reason; {"--crossover"} leaves
    // the reason open.
    std::vector<std::string> mentions;
};

// `piece` written `times` times.
inline std::string repeat(const std::string& piece, int times) {
    // A count of zero or less gives an empty text, since the loop is not entered. repeat("1,", 51)
    // gives 102 characters that read as 51 values, one more than the 50 that its row's message
    // names.
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A command line for messages: each argument in brackets, so that empty
// arguments and blanks show.
inline std::string describeArguments(const std::vector<std::string>& arguments) {
    // {"--seed", ""} becomes "tolvane [--seed] []", and an empty list gives "tolvane" alone. The
    // result is for a reader, not for a shell: an argument goes between the brackets as it is,
    // without quoting or escaping.
    std::string text = "tolvane";
    for (const std::string& argument : arguments)
        text += " [" + argument + "]";
    return text;
}

// Rows are independent; their order only groups them. Many range rows take the first value past a
// limit, so that a check that is off by one shows: 4294967296 is 2^32, one more than an unsigned
// 32-bit seed holds, 2147483648 is one more than a signed 32-bit number holds, and 32 zeros are
// one more than the 31 characters named.
inline std::vector<UsageErrorCase> usageErrorCases() {
    // Thirteen values with the last comma, 30 characters. The row that expects "199" drops the
    // final "13,", which leaves 27, then adds 170 zeros and "13," again: 200 characters but still
    // thirteen values, so that the length and not the count is at fault. Adding "14" gives
    // fourteen values against thirteen inputs.
    const std::string builtIn13 = "1,2,3,4,5,6,7,8,9,10,11,12,13,";
    // In a new row only one thing should be wrong: x_symbols=0, digits=0 and parentheses=100 add
    // up to 100, so the refusal has to come from the lack of an operand, not from the slot total.
    // A tournament of 101 is measured against the population of 100 that holds when none is given,
    // one of 6 against the 5 given. A "\x" escape takes in every hex digit that follows; "\x1b[2J"
    // works because "[" is none.
    return {
        {{"--bogus"}, {"unknown option", "--bogus"}},
        {{"--strategy", "hill"}, {"--strategy", "'hill' is no strategy"}},
        {{"--strategy", "gp", "--population", "0"}, {"--population", "0 is out of range"}},
        {{"--strategy", "gp", "--population", "10001"}, {"--population", "out of range"}},
        {{"--strategy", "gp", "--tournament", "0"}, {"--tournament", "0 is out of range"}},
        {{"--strategy", "gp", "--tournament", "101"},
         {"--tournament", "101 members drawn of a population of 100"}},
        {{"--strategy=gp", "--population=5", "--tournament=6"},
         {"--tournament", "of a population of 5"}},
        {{"--strategy", "gp", "--crossover", "101"}, {"--crossover", "101 is out of range"}},
        {{"--strategy", "gp", "--crossover", "-1"}, {"--crossover"}},
        {{"--strategy", "climb", "--crossover", "50"},
         {"--crossover", "a setting of --strategy gp, not of climb"}},
        {{"--population", "100"}, {"--population", "a setting of --strategy gp, not of alternate"}},
        {{"--bogus=3"}, {"unknown option", "--bogus"}},
        {{"--verbose"}, {"unknown option", "--verbose"}},
        {{"stray"}, {"stray"}},
        // A missing value, also where CLI11 would take the next option as it.
        {{"--seed"}, {"--seed", "needs a value"}},
        {{"--seed", "--stages", "3"}, {"--seed", "needs a value"}},
        {{"--attempts", "--seed", "1"}, {"--attempts", "needs a value"}},
        {{"--report", "r.txt", "--stages"}, {"--stages", "needs a value"}},
        {{"--attempts="}, {"--attempts", "needs a value"}},
        {{"--report"}, {"--report", "needs a value"}},
        {{"--inputs", "--outputs", "1,"}, {"--inputs", "needs a value"}},
        // Not a decimal whole number.
        {{"--seed", "abc"}, {"--seed", "'abc'", "not a seed"}},
        {{"--seed", "twelve"}, {"--seed", "twelve", "not a seed"}},
        {{"--seed", "0x10"}, {"--seed", "not a seed"}},
        {{"--seed", " 5"}, {"--seed", "not a seed"}},
        {{"--seed", ""}, {"--seed", "empty"}},
        {{"--seed", "5-1"}, {"--seed", "'5-1' runs backwards"}},
        {{"--attempts", "1.5"}, {"--attempts", "not a whole number"}},
        {{"--attempts", "1e3"}, {"--attempts", "not a whole number"}},
        {{"--stages", "two"}, {"--stages", "not a whole number"}},
        {{"--step-limit", "12abc"}, {"--step-limit", "not a whole number"}},
        {{"--jobs", "-"}, {"--jobs", "not a whole number"}},
        {{"--jobs", "4.0"}, {"--jobs", "4.0", "not a whole number"}},
        // Out of range.
        {{"--seed", "-1"}, {"--seed", "'-1' is not a seed"}},
        {{"--seed", "4294967296"}, {"--seed", "out of range"}},
        {{"--seed", "99999999999999999999999"}, {"--seed", "out of range"}},
        {{"--attempts", "0"}, {"--attempts", "out of range"}},
        {{"--attempts", "2147483648"}, {"--attempts", "out of range"}},
        {{"--stages", "0"}, {"--stages", "out of range"}},
        {{"--stages", "13"}, {"--stages", "out of range"}},
        {{"--step-limit", "0"}, {"--step-limit", "out of range"}},
        {{"--step-limit", "-130"}, {"--step-limit", "out of range"}},
        {{"--step-limit", "2147483648"}, {"--step-limit", "out of range"}},
        {{"--jobs", "0"}, {"--jobs", "out of range"}},
        {{"--jobs", "257"}, {"--jobs", "out of range"}},
        {{"--seed", "1", "--seed", "2"}, {"--seed", "more than once"}},
        {{"--report", ""}, {"--report", "empty"}},
        {{"-o", ""}, {"-o", "empty"}},
        // "--" ends the options, flags take no value, and a word that is no
        // option names the verbs.
        {{"--", "--seed", "1"}, {"unexpected argument '--seed' after --"}},
        {{"--help=foo"}, {"--help", "takes no value"}},
        {{"--progress=yes"}, {"--progress", "takes no value"}},
        {{"bogusverb"}, {"'bogusverb' is not a verb"}},
        {{"--report", "-o", "r.txt"}, {"--report", "needs a value"}},
        // Series.
        {{"--inputs", "1,x,3,"}, {"--inputs", "'x'", "not a 32-bit integer"}},
        {{"--report", "r.txt", "--inputs", "1,two,3,"}, {"--inputs", "'two'", "32-bit"}},
        {{"--outputs", "1,2,3,4,5,6,7,8,9,10,11,12,1 3,"}, {"--outputs", "'1 3'"}},
        {{"--inputs", "1,+,3,"}, {"--inputs", "not a 32-bit integer"}},
        {{"--inputs", "2147483648,"}, {"--inputs", "'2147483648'", "32-bit"}},
        {{"--outputs", "-2147483649,"}, {"--outputs", "'-2147483649'", "32-bit"}},
        {{"--outputs", "1,2,3,4,5,6,7,8,9,10,11,12,4294967309,"}, {"--outputs", "'4294967309'"}},
        {{"--inputs", repeat("1,", 51), "--outputs", repeat("1,", 51)}, {"--inputs", "50 values"}},
        {{"--inputs", std::string(32, '0') + ",", "--outputs", "0,"},
         {"--inputs", "31 characters"}},
        {{"--outputs", builtIn13.substr(0, builtIn13.size() - 3) + repeat("0", 170) + "13,"},
         {"--outputs", "199"}},
        {{"--inputs", "1,2,3,"}, {"--inputs", "--outputs", "3 input values", "13 output values"}},
        {{"--outputs", "1,"}, {"--inputs", "--outputs", "13 input values", "1 output values"}},
        {{"--inputs", "", "--outputs", ""}, {"--inputs", "no value"}},
        {{"--outputs", ",,,"}, {"--outputs", "no value"}},
        // A list without the last comma is read whole, as a list.
        {{"--inputs", "1,2", "--outputs", "1,2,3"}, {"2 input values", "3 output values"}},
        {{"--outputs", builtIn13 + "14"}, {"13 input values", "14 output values"}},
        {{"--outputs", "-1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13.5"}, {"--outputs", "'-13.5'"}},
        {{"--inputs", "1..60"}, {"--inputs", "more than 50 values"}},
        {{"--inputs", "5..1"}, {"--inputs", "'5..1' runs backwards"}},
        // Control characters would break the header's lines; the message
        // names them without letting them through.
        {{"--inputs", "1,\n\n\n\n\n2,", "--outputs", "1,2,"}, {"--inputs", "0x0A"}},
        {{"--outputs", "1,\r2,"}, {"--outputs", "0x0D"}},
        {{"--inputs", "\f1,", "--outputs", "1,"}, {"--inputs", "0x0C"}},
        {{"--inputs", "1,\t2,", "--outputs", "1,2,"}, {"--inputs", "0x09"}},
        {{"--inputs", "1,2\x1b[2J,", "--outputs", "1,2,"}, {"--inputs", "0x1B"}},
        // Generation settings: the form, the keys, and values that the
        // generator cannot work with.
        {{"--generation", "if"}, {"--generation", "'if'", "KEY=VALUE", "expression_length"}},
        {{"--generation", "if=50,"}, {"--generation", "''", "KEY=VALUE"}},
        {{"--generation", "=5"}, {"--generation", "'=5'", "KEY=VALUE"}},
        {{"--generation", "If=50"}, {"--generation", "unknown key 'If'"}},
        {{"--generation", "paren=10"}, {"--generation", "unknown key 'paren'", "parentheses"}},
        {{"--generation", "w=10,w=20"}, {"--generation", "'w' is given twice"}},
        {{"--generation", "if=abc"}, {"--generation", "if=abc", "'abc'", "whole number"}},
        {{"--generation", "if=1.5"}, {"--generation", "'1.5'", "whole number"}},
        {{"--generation", "if=+5"}, {"--generation", "'+5'", "whole number"}},
        {{"--generation", "if="}, {"--generation", "''", "whole number"}},
        {{"--generation", "gt=2147483648"}, {"--generation", "'2147483648'", "32-bit"}},
        {{"--generation", "ne=-1"}, {"--generation", "ne=-1", "negative"}},
        {{"--generation", "expression_length=-1"}, {"--generation", "expression_length=-1"}},
        {{"--generation", "expression_length=201"},
         {"--generation", "expression_length=201", "200"}},
        {{"--generation", "x_symbols=50"}, {"--generation", "x_symbols=50", "117 slots", "100"}},
        {{"--generation", "digits=0"}, {"--generation", "digits=0", "66 slots"}},
        {{"--generation", "x_symbols=-1,digits=68"}, {"--generation", "x_symbols=-1", "negative"}},
        {{"--generation", "x_symbols=0,digits=0,parentheses=100"},
         {"--generation", "x_symbols=0 and digits=0", "no operand"}},
        {{"--generation"}, {"--generation", "needs a value"}},
        // The score to stop at.
        {{"--stop-at", "abc"}, {"--stop-at", "'abc'", "0 to below 999999"}},
        {{"--stop-at", "-1"}, {"--stop-at", "'-1'"}},
        {{"--stop-at", "1e3"}, {"--stop-at", "'1e3'"}},
        {{"--stop-at", "999999"}, {"--stop-at", "'999999'"}},
        {{"--stop-at", "nan"}, {"--stop-at", "'nan'"}},
        {{"--stop-at="}, {"--stop-at", "needs a value"}},
        // The series from a file (one that does not exist is an I/O failure, status 1).
        {{"--series", "s.csv", "--inputs", "1,"}, {"--series", "--inputs", "not both"}},
        {{"--verbose\x1b]0;title\x07\n"}, {"--verbose\\x1b]0;title\\x07\\n"}},
        {{"--seed", "1\r\n2"}, {"--seed", "1\\r\\n2"}},
    };
}

} // namespace tolvane_test
