#pragma once
// The verbs that work with one program: evaluate, simplify, and export's
// --format c|python; and the options that pick the program, shared by them.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/verb.hpp"
#include "found/program_pick.hpp"

namespace tolvane {

std::unique_ptr<Verb> makeEvaluateVerb(CLI::App& command);
std::unique_ptr<Verb> makeSimplifyVerb(CLI::App& command);

// The pick of a program as options: --line, --run, --stage, --seed, and
// --step-limit, which takes the place of the recorded step limit. Held as
// text until the parse has checked them.
struct ProgramPickOptions {
    std::string line;
    std::string run;
    std::string stage;
    std::string seed;
    std::string stepLimit;
    // Whether any picking option was given (--step-limit aside).
    bool any() const { return !line.empty() || !run.empty() || !stage.empty() || !seed.empty(); }
};
void addProgramPickOptions(CLI::App& command, ProgramPickOptions& options);
// The PROGRAM argument, then the options above.
void addPickedProgramOptions(CLI::App& command, std::string& path, ProgramPickOptions& options);

// Picks the program of `path` as the options ask, run with --step-limit when
// given. Fails (exit status 2) as pickProgram does.
Result<PickedProgram> pickProgramFor(const std::string& path, const ProgramPickOptions& options);

// export PROGRAM --format c|python [--main] [--name NAME]: the source text on
// `out` or in `output` (unless empty or "-"), the function named `name`.
int exportProgramSource(const std::string& path, const ProgramPickOptions& options,
                        const std::string& format, bool withMain, const std::string& name,
                        const std::string& output, std::FILE* out, std::FILE* err);

// export PROGRAM --format formula|latex|sympy: Y as a function of X in real
// numbers, on `out` or in `output`.
int exportProgramFormula(const std::string& path, const ProgramPickOptions& options,
                         const std::string& format, const std::string& output, std::FILE* out,
                         std::FILE* err);

} // namespace tolvane
