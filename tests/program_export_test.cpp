// The exported C and Python programs against evaluate's runs and the plain
// interpreter, bit for bit, on many programs: every entry of reports of
// several seeds and settings, and generated programs, whose runs divide by
// zero, leave the range and loop into the step limit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "found/program_export.hpp"
#include "found/program_pick.hpp"
#include "found/program_run.hpp"
#include "found/simplify.hpp"
#include "program/program.hpp"
#include "program/value_list.hpp"
#include "results/report_reader.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/program_builder.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using tolvane_test::CapturedChild;
using tolvane_test::Outcome;
using tolvane_test::readFile;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

// Under the sanitizers the reports keep their first four stages: picking
// each entry as the verbs do reads its report up to the entry, which there
// took five minutes for the twelve stages of five reports.
constexpr bool SMALLER = tolvane_test::UNDER_SANITIZERS;

// With -Werror a single warning in an exported program fails the build. -ffp-contract=off forbids
// fused multiply-adds, which round once where a separate multiply and add round twice and so could
// change the last bit of a result.
const char* const C_FLAGS[] = {"-std=c99", "-Wall", "-Wextra", "-Werror", "-ffp-contract=off"};

Outcome run(const std::vector<std::string>& command, const std::filesystem::path& workDir = {}) {
    tolvane_test::Launch launch;
    launch.workDir = workDir;
    return CapturedChild(command, launch).wait();
}

// A program with what it is run on: the series of its run and -50..50.
struct Case {
    PickedProgram program;
    // Results are matched by position in this list, so its order must stay the same from the
    // writing of inputs.txt to the comparison.
    std::vector<float> inputs;
};

std::vector<float> inputsOf(const PickedProgram& program) {
    // The values of the series come first, then 101 whole numbers. A series value such as 3 is
    // therefore run twice, which does no harm because results are matched by position and not by
    // value.
    std::vector<float> inputs = seriesValues(program.inputSeries, program.outputSeries).inputs;
    for (int x = -50; x <= 50; ++x)
        inputs.push_back(static_cast<float>(x));
    return inputs;
}

// Every entry of reports made by the program itself, for seeds and settings
// other than the default run's.
void addReportEntries(const TempFolder& folder, std::vector<Case>& cases) {
    const std::vector<std::vector<std::string>> runs = {
        {"--seed", "1"},
        {"--seed", "2"},
        {"--seed", "3", "--step-limit", "40"},
        {"--seed", "4", "--inputs=-3,-2,-1,0,1,2,3,", "--outputs", "9,4,1,0,1,4,9,"},
        {"--seed", "5", "--attempts", "30000", "--step-limit", "500"},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string report = folder.file("report-" + std::to_string(i) + ".txt");
        std::vector<std::string> arguments = runs[i];
        arguments.insert(arguments.end(), {"--report", report});
        if (SMALLER) arguments.insert(arguments.end(), {"--stages", "4"});
        ASSERT_EQ(run(tolvane_test::tolvaneCommand(arguments)).status, 0);
        const Result<Report> reading = readReportFile(report);
        ASSERT_TRUE(reading) << reading.failure().message;
        for (const ReportRun& r : reading->runs)
            for (const ReportStage& stage : r.stages)
                for (const ReportEntry& entry : stage.entries) {
                    // Picked as the verbs pick it, by a line of the entry.
                    ProgramChoice choice;
                    choice.path = report;
                    choice.line = entry.listingLine + 2;
                    Result<PickedProgram> picked = pickProgram(choice);
                    ASSERT_TRUE(picked) << picked.failure().message;
                    Case c;
                    c.program = std::move(*picked);
                    ASSERT_EQ(c.program.instructions.size(), entry.instructions.size());
                    c.inputs = inputsOf(c.program);
                    cases.push_back(std::move(c));
                }
    }
}

// Random programs of 1 to 60 instructions as the search makes restarts, run
// with a small step limit so that more of their loops meet it.
void addGeneratedPrograms(int count, std::vector<Case>& cases) {
    auto program = testing::generatingProgram();
    RandomSource random;
    // A fixed seed makes the same programs each time, so the number in a case's origin names the
    // same program again.
    random.seed(20261221);
    for (int i = 0; i < count; ++i) {
        // One Program is refilled in each round; what a case needs is taken out of it before the
        // next round overwrites it.
        program->generate(RANDOM_SIZE, 60, GENERATION_SETTINGS, random);
        Case c;
        // Instruction k of the program goes to index k - 1 of the vector. Jump targets are left as
        // they are and still count from 1.
        for (int k = 1; k <= program->count; ++k)
            c.program.instructions.push_back(program->instructions[k]);
        // Even-numbered programs keep the usual limit and odd ones get 25 steps.
        c.program.stepLimit = i % 2 == 0 ? STEP_LIMIT : 25;
        c.program.inputSeries = INPUT_SERIES_TEXT;
        c.program.outputSeries = OUTPUT_SERIES_TEXT;
        c.program.origin = "generated program " + std::to_string(i);
        c.inputs = inputsOf(c.program);
        cases.push_back(std::move(c));
    }
}

// Loops that grow a variable until it leaves the range, or count down and
// stop, with divisions on the way; drawn from a few shapes with random digits.
void addGrowthLoops(int count, std::vector<Case>& cases) {
    using testing::assign;
    using testing::jumpIf;
    RandomSource random;
    random.seed(7);
    // Digits run from 1 to 9 and are never 0, so the constant divisor in the last instruction
    // cannot itself cause a division by zero.
    auto digit = [&] { return std::to_string(1 + random.next() % 9); };
    for (int i = 0; i < count; ++i) {
        const std::string a = digit();
        const std::string b = digit();
        const char variable = "WXYZ"[random.next() % 4];
        // With a = 2 and b = 3 this is x*2+3, and the loop's bound below is 9*3*2 = 54. From X = 1
        // the variable starts at 2 and, with the comparison '<', goes through 7, 17 and 37 to 77,
        // where the loop ends. With '>' and a start above 54 it keeps growing.
        const std::string grow = "x*" + a + "+" + b;
        // The divisor is zero when the variable equals b, so this shape can meet a division by
        // zero at its first step or in a later round.
        const std::string shrink = "(x-" + a + ")/(x-" + b + ")";
        Case c;
        // The first instruction sets the variable to X + 1 and the second changes it from its own
        // value. The jump goes back to instruction 2, not 1, since starting again from X would
        // undo the growth unless X is the variable itself. The last one leaves a result in Y.
        c.program.instructions = {
            assign(variable, 'X', "x+1"),
            assign(variable, variable, i % 2 == 0 ? grow.c_str() : shrink.c_str()),
            jumpIf(variable, "<>!="[random.next() % 4], variable, ("9*" + b + "*" + a).c_str(), 2),
            assign('Y', variable, ("x/" + a + "-x*" + b).c_str()),
        };
        c.program.stepLimit = STEP_LIMIT;
        c.program.inputSeries = INPUT_SERIES_TEXT;
        c.program.outputSeries = OUTPUT_SERIES_TEXT;
        c.program.origin = "growth loop " + std::to_string(i);
        c.inputs = inputsOf(c.program);
        cases.push_back(std::move(c));
    }
}

// One line per case: its number and, per input, the input's bits.
std::string inputsFile(const std::vector<Case>& cases) {
    std::string text;
    char hex[16];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        text += std::to_string(i) + " " + std::to_string(cases[i].inputs.size());
        for (const float x : cases[i].inputs) {
            // The bit pattern carries the float exactly, with no decimal rounding and with the
            // sign of a zero kept: 1.0 is written as 3f800000. A field takes a space, eight digits
            // and a NUL, which fit in hex.
            std::snprintf(hex, sizeof hex, " %08x", std::bit_cast<std::uint32_t>(x));
            text += hex;
        }
        text += "\n";
    }
    return text;
}

// The same lines with, per input, Y's bits, the steps and the penalty, as
// evaluate's runs give them; checks them against Program::run on the way.
std::string expectedResults(const std::vector<Case>& cases, std::map<std::string, int>& penalties) {
    std::string text;
    char field[64];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Two separate objects are built from the same instructions, so nothing that a run leaves
        // in one can influence the other.
        auto program = compiledProgram(c.program.instructions, c.program.stepLimit);
        auto plain = testing::compiledProgramOf(c.program.instructions, c.program.stepLimit);
        text += std::to_string(i);
        for (const float x : c.inputs) {
            const RunOutcome outcome = runOutcome(*program, x);
            const float y = plain->run(x);
            // Bits are compared instead of floats, since == takes 0 and -0 as equal and never
            // finds a NaN equal to itself.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(outcome.y), std::bit_cast<std::uint32_t>(y))
                << c.program.origin << ", input " << x;
            // Program::run has no other way to report a penalty than the value PENALTY, so a run
            // must return it exactly when runOutcome names a penalty.
            EXPECT_EQ(outcome.penalty != Penalty::None, y == PENALTY) << c.program.origin;
            // This counts runs, not programs: a case adds one for each of its inputs.
            ++penalties[penaltyName(outcome.penalty)];
            // The longest name, division_by_zero, has 16 characters. With eight hex digits, an int
            // of up to 11 characters, three spaces and the NUL, a field needs at most 39 of the 64
            // bytes.
            std::snprintf(field, sizeof field, " %08x %d %s",
                          std::bit_cast<std::uint32_t>(outcome.y), outcome.steps,
                          penaltyName(outcome.penalty));
            text += field;
        }
        text += "\n";
    }
    return text;
}

// Calls every exported function on its inputs; prints as expectedResults.
std::string cDriver(std::size_t count) {
    std::string text = "#include <stdio.h>\n#include <string.h>\n\n";
    // The functions are defined in other source files, so neither compiler nor linker compares
    // these declarations with them. They must be kept in step with the signature that
    // exportProgram writes.
    for (std::size_t i = 0; i < count; ++i)
        text += "float program_" + std::to_string(i) + "(float X, int *penalty, int *steps);\n";
    text += "typedef float (*program_function)(float, int *, int *);\n";
    text += "static const program_function programs[] = {\n";
    // The table follows case order, because main uses the number at the start of an input line as
    // its index.
    for (std::size_t i = 0; i < count; ++i)
        text += "    program_" + std::to_string(i) + ",\n";
    // The order of the names must match the numbers an exported function stores in *penalty, as
    // these are used as the index. main reads a case number and a count until the input ends, then
    // that many bit patterns, and returns 1 if a line is short. memcpy moves the bits between
    // unsigned and float without converting the value.
    text += "};\n"
            "static const char *const names[] = {\"none\", \"division_by_zero\", \"range\", "
            "\"step_limit\"};\n"
            "int main(void)\n{\n"
            "    unsigned index, n, i, bits;\n"
            "    while (scanf(\"%u %u\", &index, &n) == 2) {\n"
            "        printf(\"%u\", index);\n"
            "        for (i = 0; i < n; ++i) {\n"
            "            float x, y;\n"
            "            int penalty, steps;\n"
            "            if (scanf(\"%x\", &bits) != 1) return 1;\n"
            "            memcpy(&x, &bits, sizeof x);\n"
            "            y = programs[index](x, &penalty, &steps);\n"
            "            memcpy(&bits, &y, sizeof bits);\n"
            "            printf(\" %08x %d %s\", bits, steps, names[penalty]);\n"
            "        }\n"
            "        printf(\"\\n\");\n"
            "    }\n"
            "    return 0;\n}\n";
    return text;
}

// Each program is loaded from its path under a module name of its own, so the equal function names
// do not clash. The hex digits have the highest byte first while "<f" wants the lowest first,
// hence the reversal: 3f800000 becomes 00 00 80 3f, which is 1.0. The first two fields, case
// number and count, are skipped. An empty or None penalty is printed as "none", to agree with the
// expected text.
const char* const PYTHON_DRIVER = R"(import importlib.util
import struct
import sys

folder = sys.argv[1]
lines = []
for line in open(folder + "/inputs.txt"):
    fields = line.split()
    index = int(fields[0])
    location = importlib.util.spec_from_file_location("program_%d" % index, "%s/program_%d.py" % (folder, index))
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    out = [str(index)]
    for field in fields[2:]:
        x = struct.unpack("<f", bytes.fromhex(field)[::-1])[0]
        y, steps, penalty = module.fSerVivo(x)
        bits = struct.unpack("<I", struct.pack("<f", y))[0]
        out.append("%08x %d %s" % (bits, steps, penalty or "none"))
    lines.append(" ".join(out) + "\n")
sys.stdout.write("".join(lines))
)";

// Compares line by line, naming the first case that differs.
void expectSameResults(const std::string& expected, const std::string& actual,
                       const std::vector<Case>& cases, const char* what) {
    std::istringstream a(expected);
    std::istringstream b(actual);
    std::string lineA;
    std::string lineB;
    std::size_t i = 0;
    int failures = 0;
    while (std::getline(a, lineA)) {
        ASSERT_TRUE(std::getline(b, lineB)) << what << " stopped at case " << i;
        // The count goes up for each differing line, but only the first three are described, which
        // keeps the output short when many cases fail.
        if (lineA != lineB && ++failures <= 3) {
            // The first input whose fields differ: three fields per input.
            std::istringstream fa(lineA);
            std::istringstream fb(lineB);
            std::string a1, b1;
            std::size_t field = 0;
            while (fa >> a1 && fb >> b1 && a1 == b1)
                ++field;
            // Field 0 is the case number and fields 1 to 3 belong to input 0. A first difference
            // in field 5 gives (5 - 1) / 3 = 1, the second input. Field 0 is handled apart because
            // field - 1 would wrap around in an unsigned type.
            const std::size_t input = field == 0 ? 0 : (field - 1) / 3;
            // If the given line has more fields than expected, the difference lies past the last
            // input, so the index is checked and 0 is shown in its place.
            ADD_FAILURE() << what << " differs on " << cases[i].program.origin << ", input "
                          << (input < cases[i].inputs.size() ? cases[i].inputs[input] : 0.0f)
                          << ": " << a1 << " expected, " << b1 << " given\n"
                          << cases[i].program.listing;
        }
        ++i;
    }
    EXPECT_EQ(failures, 0) << what;
    EXPECT_FALSE(std::getline(b, lineB)) << what << " printed more lines than cases";
}

// The cases and their expected results are made once for the whole suite and shared by its tests,
// since they take several runs of the program and of both interpreters. The tests must leave them
// unchanged, as any of them may run first or alone.
class ExportDifferential : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        cases_ = new std::vector<Case>();
        folder_ = new TempFolder();
        addReportEntries(*folder_, *cases_);
        addGeneratedPrograms(400, *cases_);
        addGrowthLoops(60, *cases_);
        // Line i of this file, line i of the expected text and the exported program_i all belong
        // to case i. The cases must therefore be complete before this point and keep their order
        // afterwards.
        writeFile(*folder_ / "inputs.txt", inputsFile(*cases_));
        std::map<std::string, int> penalties;
        expected_ = new std::string(expectedResults(*cases_, penalties));
        // The map is filled by expectedResults in the statement above, so it can be copied only
        // after that call.
        penalties_ = new std::map<std::string, int>(penalties);
    }
    static void TearDownTestSuite() {
        delete cases_;
        delete expected_;
        delete penalties_;
        delete folder_;
    }
    static std::vector<Case>* cases_;
    // Holds the reports, inputs.txt and the subfolders c and py in which the two export tests
    // work.
    static TempFolder* folder_;
    static std::string* expected_;
    static std::map<std::string, int>* penalties_;
};

std::vector<Case>* ExportDifferential::cases_ = nullptr;
TempFolder* ExportDifferential::folder_ = nullptr;
std::string* ExportDifferential::expected_ = nullptr;
std::map<std::string, int>* ExportDifferential::penalties_ = nullptr;

TEST_F(ExportDifferential, CoversAThousandProgramsAndEveryPenalty) {
    EXPECT_GE(cases_->size(), SMALLER ? 600u : 1000u);
    // Each way a run can end is met many times, so the comparisons below test it.
    for (const char* kind : {"none", "division_by_zero", "range", "step_limit"})
        EXPECT_GE((*penalties_)[kind], 500) << kind;
}

TEST_F(ExportDifferential, CompiledCGivesTheSameResults) {
    const std::filesystem::path c = *folder_ / "c";
    std::filesystem::create_directory(c);
    std::string sources;
    for (std::size_t i = 0; i < cases_->size(); ++i) {
        const std::string name = "program_" + std::to_string(i);
        // The exported text goes into a file of its own, unchanged, and a small source file
        // includes it under a macro that renames the function.
        writeFile(c / (name + ".inc"),
                  exportProgram((*cases_)[i].program, ExportLanguage::C, false));
        // The function under a name of its own, so that all link into one driver.
        writeFile(c / (name + ".c"),
                  "#define fSerVivo " + name + "\n#include \"" + name + ".inc\"\n");
        sources += name + ".c\n";
    }
    writeFile(c / "sources.txt", sources);
    writeFile(c / "driver.c", cDriver(cases_->size()));
    std::string flags;
    for (const char* flag : C_FLAGS)
        flags += std::string(" ") + flag;
    // xargs hands gcc 100 sources at a time and runs up to six of them at once, which also keeps
    // each command line short. It returns a failure if one of them fails, and && then skips the
    // link. The names are relative, so the command has to run in the folder c.
    const Outcome compiled = run({"/bin/sh", "-c",
                                  "xargs -P 6 -n 100 gcc -O0 -c" + flags + " < sources.txt && gcc" +
                                      flags + " -O0 -o driver driver.c program_*.o"},
                                 c);
    ASSERT_EQ(compiled.status, 0) << compiled.err.substr(0, 4000);
    // Warnings already fail the build through -Werror. This also catches messages that leave the
    // status at 0, such as a linker's warning.
    EXPECT_EQ(compiled.err, "");
    const Outcome ran = run({"/bin/sh", "-c", "./driver < ../inputs.txt"}, c);
    ASSERT_EQ(ran.status, 0) << ran.err;
    expectSameResults(*expected_, ran.out, *cases_, "C");
}

TEST_F(ExportDifferential, PythonGivesTheSameResults) {
    const std::filesystem::path py = *folder_ / "py";
    std::filesystem::create_directory(py);
    // No renaming is needed as in C: each file becomes a module with its own names. The file name
    // must agree with the path that the driver builds from the case number.
    for (std::size_t i = 0; i < cases_->size(); ++i)
        writeFile(py / ("program_" + std::to_string(i) + ".py"),
                  exportProgram((*cases_)[i].program, ExportLanguage::Python, false));
    // The driver gets a single folder as its argument and looks there for both inputs.txt and the
    // programs.
    std::filesystem::copy_file(*folder_ / "inputs.txt", py / "inputs.txt");
    writeFile(py / "driver.py", PYTHON_DRIVER);
    const Outcome ran = run({"/usr/bin/python3", (py / "driver.py").string(), py.string()});
    ASSERT_EQ(ran.status, 0) << ran.err.substr(0, 4000);
    expectSameResults(*expected_, ran.out, *cases_, "Python");
}

// The effective program keeps every result of the inputs it was checked on.
TEST_F(ExportDifferential, SimplifyKeepsEveryResultOnItsInputs) {
    int removed = 0;
    for (const Case& c : *cases_) {
        // The inputs given here are the ones compared below. Other inputs are not tested, and
        // equal results are expected for these alone.
        const Simplification s =
            simplifyProgram(c.program.instructions, c.program.stepLimit, c.inputs);
        // The total is checked at the end, so that a simplification which removes nothing cannot
        // pass merely by giving equal results.
        removed += s.original - effectiveSize(s);
        auto original = compiledProgram(c.program.instructions, c.program.stepLimit);
        auto simplified = compiledProgram(s.instructions, c.program.stepLimit);
        for (const float x : c.inputs) {
            // Steps are left out of the comparison, since a program with fewer instructions can
            // reach the same result in fewer steps. Both run under the same limit, so a run that
            // ends at the limit in one program only shows as a different penalty.
            const RunOutcome a = runOutcome(*original, x);
            const RunOutcome b = runOutcome(*simplified, x);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a.y), std::bit_cast<std::uint32_t>(b.y))
                << c.program.origin << ", input " << x;
            ASSERT_EQ(a.penalty, b.penalty) << c.program.origin << ", input " << x;
        }
    }
    // Generated programs hold much that does nothing.
    EXPECT_GT(removed, 1000);
}

} // namespace
} // namespace tolvane
