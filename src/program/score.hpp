#pragma once

#include "program/program.hpp"
#include "program/target_series.hpp"

namespace tolvane {

// Scores the program over the series' pairs: the sum of |Y - expected|, added in
// double and rounded to float after every term. Needs compileAll first. The
// plain behaviour, through Program::run: StageRun scores by its fast path, and
// the equivalence tests check that both give the same scores.
float scoreProgram(Program& program, const TargetSeries& series);

} // namespace tolvane
