#pragma once
// A picked program as source code that other programs can call: C99 or plain
// Python, with this system's float rules and penalties.

#include <optional>
#include <string>
#include <vector>

#include "found/program_pick.hpp"
#include "model/failure.hpp"
#include "model/instruction.hpp"

namespace tolvane {

enum class ExportLanguage { C, Python };

constexpr const char* DEFAULT_FUNCTION_NAME = "fSerVivo";

// The program of `picked` as one source file: a function fSerVivo that runs
// it for one input as the interpreter does and tells the caller its steps and
// the penalty that applied, if any. The header comment names the program's
// origin and settings (its step limit is picked.stepLimit). With `withMain`
// the file is a whole program that takes inputs as arguments and prints, per
// input, the table of `evaluate --format csv`.
// `name` takes the place of fSerVivo (and its upper case that of FSERVIVO in
// the C file's constants), so that several programs can live in one program.
std::string exportProgram(const PickedProgram& picked, ExportLanguage language, bool withMain,
                          const std::string& name = DEFAULT_FUNCTION_NAME);

// Whether `name` can name the exported function in both languages: letters,
// digits and "_", not first a digit or "_", at most 63 characters, and no
// keyword of C or Python nor a name the exported code uses itself. Otherwise
// fails (exit status 2) saying why.
std::optional<Failure> checkFunctionName(const std::string& name);

} // namespace tolvane
