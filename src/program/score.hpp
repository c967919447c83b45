#pragma once

#include "program/program.hpp"
#include "program/target_series.hpp"

namespace tolvane {

// Scores the program over the series' pairs: the sum of |Y - expected|, added in
// double and rounded to float after every term. Needs compileAll first. The
// plain behaviour, through Program::run: StageRun scores by its fast path, and
// the equivalence tests check that both give the same scores.
// With Repeats::EndAtOnce a run that repeats a state ends at once (see
// Program::run): the same score, found in the time the search takes for it.
float scoreProgram(Program& program, const TargetSeries& series,
                   Repeats onRepeat = Repeats::RunToTheLimit);

} // namespace tolvane
