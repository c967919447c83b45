#pragma once
// A picked program as source code that other programs can call: C99 or plain
// Python, with this system's float rules and penalties.

#include <string>
#include <vector>

#include "model/instruction.hpp"
#include "programs/program_pick.hpp"

namespace tolvane {

enum class ExportLanguage { C, Python };

// The program of `picked` as one source file: a function fSerVivo that runs
// it for one input as the interpreter does and tells the caller its steps and
// the penalty that applied, if any. The header comment names the program's
// origin and settings (its step limit is picked.stepLimit). With `withMain`
// the file is a whole program that takes inputs as arguments and prints, per
// input, the table of `evaluate --format csv`.
std::string exportProgram(const PickedProgram& picked, ExportLanguage language, bool withMain);

} // namespace tolvane
