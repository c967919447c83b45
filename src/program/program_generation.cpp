#include "program/program_generation.hpp"

namespace tolvane {

template void Program::generate(bool, int, const GenerationSettings&, RandomSource&);
template void Program::generateInstruction(int, int, const GenerationSettings&, RandomSource&);

} // namespace tolvane
