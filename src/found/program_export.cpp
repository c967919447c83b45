#include "found/program_export.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string_view>

#include "found/program_run.hpp"
#include "io/printable.hpp"
#include "program/interpreter.hpp"
#include "program/program.hpp"

namespace tolvane {

namespace {

using Source = CompiledExpression::Source;

// The pieces one after the other, in one string.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces)
        text += piece;
    return text;
}

// How the two languages write the same operations.
struct Dialect {
    bool c = true;
    std::string number(float value) const {
        char text[64];
        if (std::floor(value) == value && std::fabs(value) < 16777216.0f)
            (void)std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
        else if (c)
            (void)std::snprintf(text, sizeof text, "%a", static_cast<double>(value)); // exact
        else
            (void)std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value)); // exact
        return std::string(text) + (c ? "f" : "");
    }
    std::string group(int g) const {
        return c ? "g[" + std::to_string(g) + "]" : "g" + std::to_string(g);
    }
    std::string rounded(const std::string& operation) const {
        return (c ? "(float)(" : "_f32(") + operation + ")";
    }
};

// One parenthesised group of an expression, as terms of factors of quotients.
struct Factor {
    std::string dividend;
    std::vector<std::string> divisors;
};
struct Term {
    Join sign = Join::First;
    std::vector<Factor> factors;
};
struct Group {
    std::vector<Term> terms;
    std::vector<std::string> divisors; // tested for zero, in order
    std::vector<int> valueGroups;      // groups whose values its kept terms read
    std::vector<int> divisorGroups;    // groups it divides by
};

struct Expression {
    bool alwaysFails = false; // a divisor that is always zero, or a text too large
    std::vector<Group> groups;
    std::vector<bool> needed; // groups whose value is computed
};

Expression planOf(const CompiledExpression& compiled, char inputVariable, const Dialect& d) {
    Expression plan;
    if (compiled.capacityExceeded) {
        plan.alwaysFails = true;
        return plan;
    }
    const int last = static_cast<std::uint8_t>(compiled.lastGroup); // 0 to 26
    plan.groups.resize(static_cast<std::size_t>(last) + 1);
    // A group of one operand, such as the inner ones of ((x+1)), has that
    // operand's value: it is written in its place, with the group it names.
    std::vector<std::string> alias(plan.groups.size());
    std::vector<int> aliasGroup(plan.groups.size(), -1);
    for (int g = 0; g <= last; ++g) {
        Group& group = plan.groups[static_cast<std::size_t>(g)];
        const int first = g == 0 ? 0 : compiled.groupEnd[g - 1];
        for (int s = first; s < compiled.groupEnd[g]; ++s) {
            const CompiledExpression::Step& step = compiled.steps[s];
            std::string operand;
            int named = -1; // the group whose value the operand is
            switch (step.source) {
            case Source::Constant:
                operand = d.number(step.constant);
                break;
            case Source::X:
                operand = std::string(1, "WXYZ"[variableIndex(inputVariable)]);
                break;
            case Source::Y:
                operand = d.number(0.0f); // the symbol y is 0 in every run
                break;
            case Source::Group:
                named = aliasGroup[step.group];
                operand = alias[step.group];
                if (operand.empty()) {
                    named = step.group;
                    operand = d.group(step.group);
                }
                break;
            }
            switch (step.join) {
            case Join::First:
                group.terms.push_back({Join::First, {{operand, {}}}});
                break;
            case Join::Divide:
                if (step.source == Source::Constant &&
                    !(step.constant < 0.0f || step.constant > 0.0f))
                    plan.alwaysFails = true;
                if (step.source != Source::Constant) group.divisors.push_back(operand);
                if (named >= 0) group.divisorGroups.push_back(named);
                group.terms.back().factors.back().divisors.push_back(operand);
                break;
            case Join::Multiply:
                group.terms.back().factors.push_back({operand, {}});
                break;
            case Join::Add:
            case Join::Subtract:
            case Join::Drop:
                group.terms.push_back({step.join, {{operand, {}}}});
                break;
            }
            if (named >= 0 && step.join != Join::Divide && group.terms.back().sign != Join::Drop)
                group.valueGroups.push_back(named);
            if (g != last && s == first && compiled.groupEnd[g] == first + 1) {
                alias[static_cast<std::size_t>(g)] = operand;
                aliasGroup[static_cast<std::size_t>(g)] = named;
            }
        }
    }
    // Every group is evaluated, so its divisors are always tested; a value is
    // computed only where a test or a kept term reads it.
    plan.needed.assign(plan.groups.size(), false);
    plan.needed[static_cast<std::size_t>(last)] = true;
    for (int g = last; g >= 0; --g) {
        const Group& group = plan.groups[static_cast<std::size_t>(g)];
        for (const int used : group.divisorGroups)
            plan.needed[static_cast<std::size_t>(used)] = true;
        if (plan.needed[static_cast<std::size_t>(g)])
            for (const int used : group.valueGroups)
                plan.needed[static_cast<std::size_t>(used)] = true;
    }
    return plan;
}

std::string termText(const Term& term, const Dialect& d) {
    std::string product;
    for (const Factor& factor : term.factors) {
        std::string quotient = factor.dividend;
        for (const std::string& divisor : factor.divisors)
            quotient = d.rounded(joined({quotient, " / ", divisor}));
        product = product.empty() ? quotient : d.rounded(joined({product, " * ", quotient}));
    }
    return product;
}

// What a program needs of the file's helpers.
struct Uses {
    bool zeroTest = false;
    bool sum = false;
    bool value = false; // an instruction computes a value (not every one always fails)
    int groups = 0;     // most group values held at once
};

// The statements that compute an instruction's value into `e`; lines without
// indentation, and `fail` is the statement that ends the run divided by zero.
std::vector<std::string> valueLines(const Expression& plan, const Dialect& d,
                                    const std::string& fail, Uses& uses) {
    std::vector<std::string> lines;
    const std::string end = d.c ? ";" : "";
    const int last = static_cast<int>(plan.groups.size()) - 1;
    for (int g = 0; g <= last; ++g) {
        const Group& group = plan.groups[static_cast<std::size_t>(g)];
        for (const std::string& divisor : group.divisors) {
            if (d.c) {
                lines.push_back(joined({"if (fSerVivo_zero(", divisor, ")) ", fail}));
            } else {
                lines.push_back("if _zero(" + divisor + "):");
                lines.push_back("    " + fail);
            }
            uses.zeroTest = true;
        }
        if (!plan.needed[static_cast<std::size_t>(g)]) continue;
        const std::string target = g == last ? "e" : d.group(g);
        if (g != last) uses.groups = std::max(uses.groups, g + 1);
        std::vector<const Term*> kept;
        for (const Term& term : group.terms)
            if (term.sign != Join::Drop) kept.push_back(&term);
        if (kept.size() == 1) {
            lines.push_back(joined({target, " = ", termText(*kept[0], d), end}));
            continue;
        }
        if (d.c) {
            uses.sum = true;
            for (const Term* term : kept)
                lines.push_back(std::string("s ") +
                                (term->sign == Join::First ? "="
                                 : term->sign == Join::Add ? "+="
                                                           : "-=") +
                                " " + termText(*term, d) + ";");
            lines.push_back(target + " = (float)s;");
        } else {
            std::string sum;
            for (const Term* term : kept)
                sum += (term->sign == Join::First ? ""
                        : term->sign == Join::Add ? " + "
                                                  : " - ") +
                       termText(*term, d);
            lines.push_back(joined({target, " = _f32(", sum, ")"}));
        }
    }
    return lines;
}

// The instruction lines of the program's listing, 1 to count.
std::vector<std::string> instructionLines(const Program& program) {
    std::vector<char> buffer(static_cast<std::size_t>(PROGRAM_CAPACITY) * 300 + 200);
    program.writeListing(buffer.data(), buffer.size());
    std::vector<std::string> lines;
    std::string text = buffer.data();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // Four head lines, one per instruction, then "return Y;" and "}".
    return {lines.begin() + 4, lines.begin() + 4 + program.count};
}

// Whether `code` names the variable `letter` as a word of its own.
bool readsVariable(const std::string& code, char letter) {
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    for (std::size_t at = code.find(letter); at != std::string::npos;
         at = code.find(letter, at + 1))
        if ((at == 0 || !word(code[at - 1])) && (at + 1 == code.size() || !word(code[at + 1])))
            return true;
    return false;
}

// Text for a comment: one line, without an end of the comment inside, its
// control characters and the marks that reorder a line escaped
// (printableText). In C neither "*/" nor "/*" (which -Wcomment warns of); in Python's
// docstring no quote that could end it.
std::string commentText(const std::string& text, bool c) {
    std::string safe = printableText(text);
    auto replaceAll = [&safe](const std::string& from, const std::string& to) {
        for (std::size_t at = safe.find(from); at != std::string::npos;
             at = safe.find(from, at + to.size()))
            safe.replace(at, from.size(), to);
    };
    if (c) {
        replaceAll("*/", "* /");
        replaceAll("/*", "/ *");
        // No trigraph: "??/" reads as a backslash, which -Wtrigraphs warns of.
        std::string apart;
        for (const char ch : safe) {
            if (ch == '?' && !apart.empty() && apart.back() == '?') apart += '\\';
            apart += ch;
        }
        safe = std::move(apart);
    } else {
        replaceAll("\"", "\\\"");
    }
    return safe;
}

std::string comparisonOf(char comparison) {
    switch (comparison) {
    case '=':
        return "==";
    case '>':
        return ">";
    case '<':
        return "<";
    case '!':
        return "!=";
    default:
        return ""; // never taken, as in the interpreter
    }
}

const char* const RULES[] = {
    "Every number is a 32-bit float. In an expression, the divisions of each",
    "parenthesised group come first, then its multiplications, each rounded to",
    "float; its additions and subtractions are carried out in double and rounded",
    "to float once. A run ends with the penalty 9999999 when a divisor is zero",
    "(or NaN), when an instruction's value is not strictly between -9999999 and",
    "9999999, or when it would execute more than the step limit of instructions.",
};

std::string cProgram(const Program& program, const PickedProgram& picked, bool withMain) {
    const Dialect d{true};
    const std::vector<std::string> listed = instructionLines(program);
    Uses uses;
    std::string body;
    std::string code; // what the instructions' code reads, for the variables never read
    const std::string fail = "{ kind = FSERVIVO_DIVISION_BY_ZERO; break; }";
    for (int k = 1; k <= program.count; ++k) {
        const Instruction& instruction = program.instructions[k];
        const std::string next = std::to_string(k + 1);
        body += "        case " + std::to_string(k) + ": /* " +
                commentText(listed[static_cast<std::size_t>(k - 1)], true) + " */\n";
        const Expression plan = planOf(program.compiled[k], instruction.inputVariable, d);
        if (plan.alwaysFails) {
            body += "            kind = FSERVIVO_DIVISION_BY_ZERO;\n            break;\n";
            continue;
        }
        uses.value = true;
        for (const std::string& line : valueLines(plan, d, fail, uses)) {
            body += "            " + line + "\n";
            code += line + "\n";
        }
        body += "            if (fSerVivo_out_of_range(e)) { kind = FSERVIVO_RANGE; break; }\n";
        const std::string variable(1, "WXYZ"[variableIndex(instruction.variable)]);
        if (instruction.kind == 'S') {
            body += joined({"            ", variable, " = e;\n            pc = ", next, ";\n"});
        } else {
            const std::string comparison = comparisonOf(instruction.comparison);
            if (comparison.empty())
                body += "            pc = " + next + ";\n";
            else
                body += joined({"            pc = ", variable, " ", comparison, " e ? ",
                                std::to_string(instruction.jumpTarget), " : ", next, ";\n"});
            if (!comparison.empty()) code += variable + "\n";
        }
        body += "            break;\n";
    }

    std::string text = "/* fSerVivo, a program found by tolvane.\n";
    text += " * From " + commentText(picked.origin, true) + ".\n";
    text += " * Step limit " + std::to_string(picked.stepLimit) +
            (picked.seriesRecorded ? "; its run's series:" : "; the fixed experiment's series:") +
            "\n";
    text += " *   inputs  " + commentText(picked.inputSeries, true) + "\n";
    text += " *   outputs " + commentText(picked.outputSeries, true) + "\n *\n";
    for (const char* line : RULES)
        text += std::string(" * ") + line + "\n";
    text += " * Compile without contraction into fused multiply-adds (gcc and clang:\n"
            " * -ffp-contract=off) and without -ffast-math.\n */\n";
    if (withMain) text += "#include <stdio.h>\n#include <stdlib.h>\n";
    text += "#include <stddef.h>\n\n";
    text += "#define FSERVIVO_PENALTY 9999999.0f\n";
    text += "#define FSERVIVO_STEP_LIMIT " + std::to_string(picked.stepLimit) + "\n\n";
    text += "/* What ended a run: nothing, or the penalty that applied. */\n"
            "enum {\n"
            "    FSERVIVO_NONE = 0,\n"
            "    FSERVIVO_DIVISION_BY_ZERO = 1,\n"
            "    FSERVIVO_RANGE = 2,\n"
            "    FSERVIVO_STEP_LIMIT_REACHED = 3\n"
            "};\n\n"
            "/* Runs the program for the input X (W, Y and Z start at 0). Returns the\n"
            " * final Y, or FSERVIVO_PENALTY when a penalty applied. Unless NULL,\n"
            " * *penalty receives what ended the run (FSERVIVO_NONE when no penalty\n"
            " * applied) and *steps the number of instructions executed. */\n"
            "float fSerVivo(float X, int *penalty, int *steps);\n\n";
    if (uses.zeroTest)
        text += "static int fSerVivo_zero(float divisor)\n{\n"
                "    return !(divisor < 0.0f || divisor > 0.0f);\n}\n\n";
    if (uses.value)
        text += "static int fSerVivo_out_of_range(float value)\n{\n"
                "    return !(value < FSERVIVO_PENALTY) || !(value > -FSERVIVO_PENALTY);\n}\n\n";
    text += "float fSerVivo(float X, int *penalty, int *steps)\n{\n";
    text += "    float W = 0.0f, Y = 0.0f, Z = 0.0f;\n";
    if (uses.groups > 0) text += "    float g[" + std::to_string(uses.groups) + "];\n";
    if (uses.sum) text += "    double s;\n";
    text += "    int pc = 1, n = 0, kind = FSERVIVO_NONE;\n";
    for (const char* variable : {"W", "X", "Z"})
        if (!readsVariable(code, variable[0]))
            text += std::string("    (void)") + variable + "; /* not read by any instruction */\n";
    text += "    while (pc >= 1 && pc <= " + std::to_string(program.count) + ") {\n";
    if (uses.value) text += "        float e;\n";
    text += "        if (n >= FSERVIVO_STEP_LIMIT) {\n"
            "            kind = FSERVIVO_STEP_LIMIT_REACHED;\n"
            "            break;\n"
            "        }\n"
            "        ++n;\n"
            "        switch (pc) {\n";
    text += body;
    text += "        }\n"
            "        if (kind != FSERVIVO_NONE) break;\n"
            "    }\n"
            "    if (penalty != NULL) *penalty = kind;\n"
            "    if (steps != NULL) *steps = n;\n"
            "    return kind == FSERVIVO_NONE ? Y : FSERVIVO_PENALTY;\n"
            "}\n";
    if (!withMain) return text;
    text += "\n/* A whole number in full, or the shortest %g form that reads back as the\n"
            " * same float. */\n"
            "static void fSerVivo_print(float value)\n{\n"
            "    char text[32];\n"
            "    int digits;\n"
            "    if (value > -1e15f && value < 1e15f && (float)(long long)value == value) {\n"
            "        snprintf(text, sizeof text, \"%.0f\", (double)value);\n"
            "        fputs(text, stdout);\n"
            "        return;\n"
            "    }\n"
            "    for (digits = 1; digits <= 9; ++digits) {\n"
            "        snprintf(text, sizeof text, \"%.*g\", digits, (double)value);\n"
            "        if ((float)strtod(text, NULL) == value) break;\n"
            "    }\n"
            "    fputs(text, stdout);\n"
            "}\n\n"
            "/* Runs the program for each argument and prints input, y, steps and\n"
            " * penalty as CSV. */\n"
            "int main(int argc, char **argv)\n{\n"
            "    static const char *const names[] = {\"none\", \"division_by_zero\", \"range\", "
            "\"step_limit\"};\n"
            "    int i;\n"
            "    fputs(\"input,y,steps,penalty\\r\\n\", stdout);\n"
            "    for (i = 1; i < argc; ++i) {\n"
            "        char *end;\n"
            "        float x, y;\n"
            "        int penalty, steps;\n"
            "        x = (float)strtod(argv[i], &end);\n"
            "        if (end == argv[i] || *end != '\\0') {\n"
            "            fprintf(stderr, \"fSerVivo: not a number: '%s'\\n\", argv[i]);\n"
            "            return 2;\n"
            "        }\n"
            "        y = fSerVivo(x, &penalty, &steps);\n"
            "        fSerVivo_print(x);\n"
            "        fputc(',', stdout);\n"
            "        fSerVivo_print(y);\n"
            "        printf(\",%d,%s\\r\\n\", steps, names[penalty]);\n"
            "    }\n"
            "    return fflush(stdout) == 0 ? 0 : 1;\n"
            "}\n";
    return text;
}

std::string pythonProgram(const Program& program, const PickedProgram& picked, bool withMain) {
    const Dialect d{false};
    const std::vector<std::string> listed = instructionLines(program);
    Uses uses;
    std::string body;
    const std::string fail = "return PENALTY, n, \"division_by_zero\"";
    for (int k = 1; k <= program.count; ++k) {
        const Instruction& instruction = program.instructions[k];
        const std::string next = std::to_string(k + 1);
        body += std::string("        ") + (k == 1 ? "if" : "elif") + " pc == " + std::to_string(k) +
                ":\n";
        body +=
            "            # " + commentText(listed[static_cast<std::size_t>(k - 1)], false) + "\n";
        const Expression plan = planOf(program.compiled[k], instruction.inputVariable, d);
        if (plan.alwaysFails) {
            body += "            " + fail + "\n";
            continue;
        }
        for (const std::string& line : valueLines(plan, d, fail, uses))
            body += "            " + line + "\n";
        body += "            if _out_of_range(e):\n                return PENALTY, n, \"range\"\n";
        const std::string variable(1, "WXYZ"[variableIndex(instruction.variable)]);
        if (instruction.kind == 'S') {
            body += joined({"            ", variable, " = e\n            pc = ", next, "\n"});
        } else {
            const std::string comparison = comparisonOf(instruction.comparison);
            if (comparison.empty())
                body += "            pc = " + next + "\n";
            else
                body += joined({"            pc = ", std::to_string(instruction.jumpTarget), " if ",
                                variable, " ", comparison, " e else ", next, "\n"});
        }
    }
    std::string text = "\"\"\"fSerVivo, a program found by tolvane.\n\n";
    text += "From " + commentText(picked.origin, false) + ".\n";
    text += "Step limit " + std::to_string(picked.stepLimit) +
            (picked.seriesRecorded ? "; its run's series:" : "; the fixed experiment's series:") +
            "\n";
    text += "  inputs  " + commentText(picked.inputSeries, false) + "\n";
    text += "  outputs " + commentText(picked.outputSeries, false) + "\n\n";
    for (const char* line : RULES)
        text += std::string(line) + "\n";
    text += "Floats are rounded to 32 bits through array('f'); plain Python floats are\n"
            "the doubles of the sums.\n\"\"\"\n\n";
    text += "from array import array\n\n";
    text += "PENALTY = 9999999.0\n";
    text += "STEP_LIMIT = " + std::to_string(picked.stepLimit) + "\n\n";
    text += "_FLOAT32 = array(\"f\", [0.0])\n\n\n"
            "def _f32(value):\n"
            "    \"\"\"value rounded to the nearest 32-bit float.\"\"\"\n"
            "    _FLOAT32[0] = value\n"
            "    return _FLOAT32[0]\n\n\n"
            "def _zero(divisor):\n"
            "    return not (divisor < 0.0 or divisor > 0.0)\n\n\n"
            "def _out_of_range(value):\n"
            "    return not (value < PENALTY) or not (value > -PENALTY)\n\n\n";
    text += "def fSerVivo(X):\n"
            "    \"\"\"Runs the program for the input X (rounded to a 32-bit float; W, Y and Z\n"
            "    start at 0). Returns (y, steps, penalty): the final Y, or PENALTY when a\n"
            "    penalty applied; the instructions executed; and None, or what ended the\n"
            "    run: \"division_by_zero\", \"range\" or \"step_limit\".\n"
            "    \"\"\"\n"
            "    X = _f32(X)\n"
            "    W = Y = Z = 0.0\n"
            "    pc, n = 1, 0\n"
            "    while 1 <= pc <= " +
            std::to_string(program.count) +
            ":\n"
            "        if n >= STEP_LIMIT:\n"
            "            return PENALTY, n, \"step_limit\"\n"
            "        n += 1\n";
    text += body;
    text += "    return Y, n, None\n";
    if (!withMain) return text;
    text += "\n\ndef _text(value):\n"
            "    \"\"\"A whole number in full, or the shortest %g form that reads back as\n"
            "    the same float.\"\"\"\n"
            "    if -1e15 < value < 1e15 and value == int(value):\n"
            "        return \"%.0f\" % value\n"
            "    for digits in range(1, 10):\n"
            "        text = \"%.*g\" % (digits, value)\n"
            "        if _f32(float(text)) == value:\n"
            "            break\n"
            "    return text\n\n\n"
            "def main(arguments):\n"
            "    \"\"\"Runs the program for each argument and prints input, y, steps and\n"
            "    penalty as CSV.\"\"\"\n"
            "    import sys\n"
            "    lines = [\"input,y,steps,penalty\\r\\n\"]\n"
            "    for argument in arguments:\n"
            "        try:\n"
            "            x = _f32(float(argument))\n"
            "        except ValueError:\n"
            "            sys.stderr.write(\"fSerVivo: not a number: '%s'\\n\" % argument)\n"
            "            return 2\n"
            "        y, steps, penalty = fSerVivo(x)\n"
            "        lines.append(\"%s,%s,%d,%s\\r\\n\" % (_text(x), _text(y), steps, penalty or "
            "\"none\"))\n"
            "    sys.stdout.write(\"\".join(lines))\n"
            "    return 0\n\n\n"
            "if __name__ == \"__main__\":\n"
            "    import sys\n"
            "    sys.exit(main(sys.argv[1:]))\n";
    return text;
}

} // namespace

std::optional<Failure> checkFunctionName(const std::string& name) {
    // Names the exported C or Python could not define or would break by
    // defining: their keywords, what <stdio.h>, <stdlib.h> and <stddef.h>
    // declare (also the POSIX and GNU additions a default gcc shows), Python's
    // builtins, and the names of the exported code itself.
    static const std::set<std::string> TAKEN = {
        "auto",
        "break",
        "case",
        "char",
        "const",
        "continue",
        "default",
        "do",
        "double",
        "else",
        "enum",
        "extern",
        "float",
        "for",
        "goto",
        "if",
        "inline",
        "int",
        "long",
        "register",
        "restrict",
        "return",
        "short",
        "signed",
        "sizeof",
        "static",
        "struct",
        "switch",
        "typedef",
        "union",
        "unsigned",
        "void",
        "volatile",
        "while",
        "main",
        "bool",
        "true",
        "false",
        "alignas",
        "alignof",
        "static_assert",
        "thread_local",
        "typeof",
        "typeof_unqual",
        "nullptr",
        "constexpr",
        "asm",
        "fortran",
        "NULL",
        "offsetof",
        "ptrdiff_t",
        "size_t",
        "wchar_t",
        "max_align_t",
        "FILE",
        "fpos_t",
        "EOF",
        "BUFSIZ",
        "FILENAME_MAX",
        "FOPEN_MAX",
        "L_tmpnam",
        "SEEK_CUR",
        "SEEK_END",
        "SEEK_SET",
        "TMP_MAX",
        "stderr",
        "stdin",
        "stdout",
        "remove",
        "rename",
        "renameat",
        "tmpfile",
        "tmpnam",
        "tempnam",
        "fclose",
        "fflush",
        "fopen",
        "freopen",
        "fdopen",
        "fmemopen",
        "open_memstream",
        "popen",
        "pclose",
        "fileno",
        "setbuf",
        "setvbuf",
        "setbuffer",
        "setlinebuf",
        "fprintf",
        "fscanf",
        "printf",
        "scanf",
        "snprintf",
        "sprintf",
        "sscanf",
        "dprintf",
        "asprintf",
        "vfprintf",
        "vfscanf",
        "vprintf",
        "vscanf",
        "vsnprintf",
        "vsprintf",
        "vsscanf",
        "vdprintf",
        "vasprintf",
        "fgetc",
        "fgets",
        "fputc",
        "fputs",
        "getc",
        "getchar",
        "gets",
        "getline",
        "getdelim",
        "putc",
        "putchar",
        "puts",
        "putw",
        "getw",
        "ungetc",
        "fread",
        "fwrite",
        "fgetpos",
        "fseek",
        "fseeko",
        "fsetpos",
        "ftell",
        "ftello",
        "rewind",
        "clearerr",
        "feof",
        "ferror",
        "perror",
        "ctermid",
        "flockfile",
        "ftrylockfile",
        "funlockfile",
        "getc_unlocked",
        "getchar_unlocked",
        "putc_unlocked",
        "putchar_unlocked",
        "EXIT_FAILURE",
        "EXIT_SUCCESS",
        "MB_CUR_MAX",
        "RAND_MAX",
        "div_t",
        "ldiv_t",
        "lldiv_t",
        "atof",
        "atoi",
        "atol",
        "atoll",
        "strtod",
        "strtof",
        "strtold",
        "strtol",
        "strtoll",
        "strtoul",
        "strtoull",
        "rand",
        "rand_r",
        "srand",
        "random",
        "srandom",
        "initstate",
        "setstate",
        "drand48",
        "erand48",
        "lrand48",
        "nrand48",
        "mrand48",
        "jrand48",
        "srand48",
        "seed48",
        "lcong48",
        "calloc",
        "free",
        "malloc",
        "realloc",
        "reallocarray",
        "aligned_alloc",
        "posix_memalign",
        "valloc",
        "alloca",
        "abort",
        "atexit",
        "at_quick_exit",
        "quick_exit",
        "exit",
        "getenv",
        "secure_getenv",
        "putenv",
        "setenv",
        "unsetenv",
        "clearenv",
        "system",
        "bsearch",
        "qsort",
        "abs",
        "labs",
        "llabs",
        "div",
        "ldiv",
        "lldiv",
        "mblen",
        "mbtowc",
        "wctomb",
        "mbstowcs",
        "wcstombs",
        "mkstemp",
        "mkostemp",
        "mkdtemp",
        "mktemp",
        "realpath",
        "ecvt",
        "fcvt",
        "gcvt",
        "l64a",
        "a64l",
        "getloadavg",
        "getsubopt",
        "grantpt",
        "unlockpt",
        "ptsname",
        "posix_openpt",
        "rpmatch",
        "W",
        "X",
        "Y",
        "Z",
        "x",
        "y",
        "i",
        "e",
        "g",
        "h",
        "n",
        "s",
        "pc",
        "kind",
        "names",
        "penalty",
        "steps",
        "text",
        "value",
        "digits",
        "divisor",
        "end",
        "argc",
        "argv",
        "False",
        "None",
        "True",
        "and",
        "as",
        "assert",
        "async",
        "await",
        "class",
        "def",
        "del",
        "elif",
        "except",
        "finally",
        "from",
        "global",
        "import",
        "in",
        "is",
        "lambda",
        "nonlocal",
        "not",
        "or",
        "pass",
        "raise",
        "try",
        "with",
        "yield",
        "match",
        "type",
        "ArithmeticError",
        "AssertionError",
        "AttributeError",
        "BaseException",
        "BaseExceptionGroup",
        "BlockingIOError",
        "BrokenPipeError",
        "BufferError",
        "BytesWarning",
        "ChildProcessError",
        "ConnectionAbortedError",
        "ConnectionError",
        "ConnectionRefusedError",
        "ConnectionResetError",
        "DeprecationWarning",
        "EOFError",
        "Ellipsis",
        "EncodingWarning",
        "EnvironmentError",
        "Exception",
        "ExceptionGroup",
        "FileExistsError",
        "FileNotFoundError",
        "FloatingPointError",
        "FutureWarning",
        "GeneratorExit",
        "IOError",
        "ImportError",
        "ImportWarning",
        "IndentationError",
        "IndexError",
        "InterruptedError",
        "IsADirectoryError",
        "KeyError",
        "KeyboardInterrupt",
        "LookupError",
        "MemoryError",
        "ModuleNotFoundError",
        "NameError",
        "NotADirectoryError",
        "NotImplemented",
        "NotImplementedError",
        "OSError",
        "OverflowError",
        "PendingDeprecationWarning",
        "PermissionError",
        "ProcessLookupError",
        "RecursionError",
        "ReferenceError",
        "ResourceWarning",
        "RuntimeError",
        "RuntimeWarning",
        "StopAsyncIteration",
        "StopIteration",
        "SyntaxError",
        "SyntaxWarning",
        "SystemError",
        "SystemExit",
        "TabError",
        "TimeoutError",
        "TypeError",
        "UnboundLocalError",
        "UnicodeDecodeError",
        "UnicodeEncodeError",
        "UnicodeError",
        "UnicodeTranslateError",
        "UnicodeWarning",
        "UserWarning",
        "ValueError",
        "Warning",
        "ZeroDivisionError",
        "aiter",
        "all",
        "anext",
        "any",
        "ascii",
        "bin",
        "breakpoint",
        "bytearray",
        "bytes",
        "callable",
        "chr",
        "classmethod",
        "compile",
        "complex",
        "copyright",
        "credits",
        "delattr",
        "dict",
        "dir",
        "divmod",
        "enumerate",
        "eval",
        "exec",
        "filter",
        "format",
        "frozenset",
        "getattr",
        "globals",
        "hasattr",
        "hash",
        "help",
        "hex",
        "id",
        "input",
        "isinstance",
        "issubclass",
        "iter",
        "len",
        "license",
        "list",
        "locals",
        "map",
        "max",
        "memoryview",
        "min",
        "next",
        "object",
        "oct",
        "open",
        "ord",
        "pow",
        "print",
        "property",
        "quit",
        "range",
        "repr",
        "reversed",
        "round",
        "set",
        "setattr",
        "slice",
        "sorted",
        "staticmethod",
        "str",
        "sum",
        "super",
        "tuple",
        "vars",
        "zip",
        "fSerVivo_out_of_range",
        "fSerVivo_print",
        "fSerVivo_zero",
        "array",
        "sys",
        "arguments",
        "argument",
        "lines",
        "join",
        "append",
        "write",
        "PENALTY",
        "STEP_LIMIT",
    };
    const bool shaped = !name.empty() && name.size() <= 63 &&
                        (std::isalpha(static_cast<unsigned char>(name[0])) != 0) &&
                        std::all_of(name.begin(), name.end(), [](char c) {
                            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
                        });
    if (!shaped)
        return Failure::usage("'" + printableText(name) +
                              "' is no function name (a letter, then letters, digits and _; at "
                              "most 63)");
    // The exported code's group values (g0, g1, ...) and its macros (FSERVIVO_...).
    const bool groupName =
        name.size() > 1 && name[0] == 'g' && std::all_of(name.begin() + 1, name.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
    if (TAKEN.count(name) != 0 || groupName || name.rfind("FSERVIVO_", 0) == 0)
        return Failure::usage("'" + name + "' is a keyword or a name the exported code uses");
    return std::nullopt;
}

std::string exportProgram(const PickedProgram& picked, ExportLanguage language, bool withMain,
                          const std::string& name) {
    const std::unique_ptr<Program> program = compiledProgram(picked.instructions, picked.stepLimit);
    std::string text = language == ExportLanguage::C ? cProgram(*program, picked, withMain)
                                                     : pythonProgram(*program, picked, withMain);
    if (name == DEFAULT_FUNCTION_NAME) return text;
    // The names in the code, after the header comment (which quotes the
    // origin as it is) and in its first word.
    const std::string end = language == ExportLanguage::C ? "\n */\n" : "\n\"\"\"\n";
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto replaceFrom = [&text](std::size_t from, const std::string& old, const std::string& now) {
        for (std::size_t at = text.find(old, from); at != std::string::npos;
             at = text.find(old, at + now.size()))
            text.replace(at, old.size(), now);
    };
    const std::size_t code = text.find(end);
    replaceFrom(code, DEFAULT_FUNCTION_NAME, name);
    replaceFrom(code, "FSERVIVO", upper);
    const std::size_t first = text.find(DEFAULT_FUNCTION_NAME);
    text.replace(first, std::string(DEFAULT_FUNCTION_NAME).size(), name);
    return text;
}

} // namespace tolvane
