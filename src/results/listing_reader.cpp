#include "results/listing_reader.hpp"

#include <charconv>
#include <cstring>
#include <string>

#include "program/program.hpp"

namespace tolvane {

namespace {

// The empty last entry stands for a blank line that must be there. The audit's line numbers count
// on these being four lines.
constexpr std::string_view HEAD[] = {"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", ""};
constexpr std::string_view RETURN_LINE = "return Y;";
constexpr std::string_view END_LINE = "}";

bool isVariable(char c) {
    return c == 'W' || c == 'X' || c == 'Y' || c == 'Z';
}

bool isComparison(char c) {
    return c == '=' || c == '>' || c == '<' || c == '!';
}

// Takes `prefix` off the front of `text`.
bool take(std::string_view& text, std::string_view prefix) {
    // substr shortens itself to the text, so a text shorter than the prefix just fails to match
    // and stays untouched.
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Takes a decimal number without sign or leading zeros off the front of `text`.
bool takeNumber(std::string_view& text, int& number) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // "0" passes, "07" and an empty text do not. A number too large for int fails in from_chars
    // below, and the text is not advanced.
    if (digits == 0 || (digits > 1 && text[0] == '0')) return false;
    const auto result = std::from_chars(text.data(), text.data() + digits, number);
    if (result.ec != std::errc()) return false;
    text.remove_prefix(digits);
    return true;
}

// Fails with what is wrong when `listed` is no expression that the
// evaluator reads as written: operands (a variable, or a number of at most
// 9 digits, what an operand of the evaluator holds) with an operator between each
// two, no group of parentheses empty; a group (or the whole) may start with a
// minus. Parentheses that do not pair are read (no run writes them: the
// audit names them).
std::optional<Failure> checkExpressionForm(std::string_view listed) {
    constexpr std::size_t LONGEST_NUMBER = 9;
    bool afterOperand = false; // the last symbol ends an operand: a digit, a variable or ')'
    bool groupStart = true;    // nothing yet since the last '(' or the start
    std::size_t digits = 0;    // of the number being read
    for (const char c : listed) {
        const std::string symbol = std::string("'") + c + "'";
        const bool digit = (c >= '0' && c <= '9') || c == '.'; // a number may hold a point
        if (digit && digits > 0) {
            if (++digits > LONGEST_NUMBER)
                return Failure::usage("a number of more than " + std::to_string(LONGEST_NUMBER) +
                                      " digits in expression");
            continue;
        }
        digits = 0;
        if (c == '(') {
            if (afterOperand) return Failure::usage("'(' right after an operand in expression");
            groupStart = true;
            continue;
        }
        if (c == ')') {
            if (!afterOperand) return Failure::usage("')' without an operand before it");
        } else if (std::strchr("+-*/", c) != nullptr) {
            if (!afterOperand && !(c == '-' && groupStart))
                return Failure::usage("operator " + symbol + " without an operand before it");
            afterOperand = false;
        } else {
            if (afterOperand)
                return Failure::usage("operand " + symbol + " without an operator before it");
            afterOperand = true;
            if (digit) digits = 1;
        }
        groupStart = false;
    }
    if (!afterOperand) return Failure::usage("expression ends without an operand");
    return std::nullopt;
}

// The expression as listed, with its variable letter turned back into x.
// Fails with what is wrong.
std::optional<Failure> readExpression(std::string_view listed, Instruction& instruction) {
    if (listed.empty()) return Failure::usage("empty expression");
    if (listed.size() >= EXPRESSION_TEXT_SIZE) return Failure::usage("expression too long");
    char variable = 0;
    std::size_t length = 0;
    for (char c : listed) {
        if (isVariable(c)) {
            if (variable != 0 && c != variable)
                return Failure::usage("expression over two variables");
            variable = c;
            c = 'x';
        } else if (std::strchr("0123456789()+-*/", c) == nullptr || c == '\0') {
            return Failure::usage(std::string("unexpected character '") + c + "' in expression");
        }
        instruction.expression[length++] = c;
    }
    instruction.expression[length] = '\0';
    instruction.inputVariable = variable != 0 ? variable : 'X';
    return checkExpressionForm(listed);
}

// One instruction line "k: ..." for instruction number `number`.
std::optional<Failure> readInstruction(std::string_view line, int number,
                                       Instruction& instruction) {
    int listedNumber = 0;
    if (!takeNumber(line, listedNumber) || listedNumber != number || !take(line, ": "))
        return Failure::usage("expected instruction " + std::to_string(number) + " or 'return Y;'");
    // Default fields first: an assignment sets neither comparison nor jumpTarget.
    instruction = Instruction{};
    if (take(line, "if( ")) {
        // if( V C EXPRESSION ) goto T;
        if (line.size() < 4 || !isVariable(line[0]) || line[1] != ' ' || !isComparison(line[2]) ||
            line[3] != ' ')
            return Failure::usage("malformed condition");
        instruction.kind = 'I';
        instruction.variable = line[0];
        instruction.comparison = line[2];
        line.remove_prefix(4);
        // "1: if( X > 3*X+1 ) goto 4;" gives comparison '>', expression "3*x+1" and target 4.
        // Whether the target lies within the program is not checked here, as the count is not
        // known yet.
        const std::size_t tail = line.rfind(" ) goto ");
        if (tail == std::string_view::npos)
            return Failure::usage("expected ' ) goto ' after the expression");
        std::string_view target = line.substr(tail + std::strlen(" ) goto "));
        if (!takeNumber(target, instruction.jumpTarget) || target != ";")
            return Failure::usage("malformed jump target");
        return readExpression(line.substr(0, tail), instruction);
    }
    // V = EXPRESSION;
    if (line.size() < 5 || !isVariable(line[0]) || line.substr(1, 3) != " = " || line.back() != ';')
        return Failure::usage("expected an assignment or a condition");
    instruction.kind = 'S';
    instruction.variable = line[0];
    // Drops the four characters of "V = " and the semicolon: "W = 2*Y;" has 8 characters, which
    // leaves 3, "2*Y". The shortest line let through, "W = ;", leaves none and fails as an empty
    // expression.
    return readExpression(line.substr(4, line.size() - 5), instruction);
}

} // namespace

Result<std::vector<Instruction>> readListing(const std::vector<std::string_view>& lines) {
    std::vector<Instruction> instructions;
    // `at` counts from 0, the reported line from 1 within the listing.
    auto fail = [](std::size_t at, std::string problem) {
        return Failure{std::move(problem), USAGE_FAILURE, static_cast<int>(at) + 1};
    };
    std::size_t at = 0;
    for (std::string_view expected : HEAD) {
        if (at >= lines.size() || lines[at] != expected)
            return fail(at, "expected '" + std::string(expected) + "'");
        ++at;
    }
    for (; at < lines.size() && lines[at] != RETURN_LINE; ++at) {
        const int number = static_cast<int>(instructions.size()) + 1;
        // Tested before the line is read, so the result holds at most PROGRAM_CAPACITY
        // instructions.
        if (number > PROGRAM_CAPACITY)
            return fail(at, "more than " + std::to_string(PROGRAM_CAPACITY) + " instructions");
        Instruction instruction;
        if (auto problem = readInstruction(lines[at], number, instruction))
            return fail(at, problem->message);
        instructions.push_back(instruction);
    }
    // The loop also ends when the lines run out; the failure then points just past the last one.
    if (at >= lines.size()) return fail(at, "expected 'return Y;'");
    if (instructions.empty()) return fail(at, "a program without instructions");
    ++at;
    if (at >= lines.size() || lines[at] != END_LINE) return fail(at, "expected '}'");
    if (at + 1 != lines.size()) return fail(at + 1, "text after the closing '}'");
    return instructions;
}

} // namespace tolvane
