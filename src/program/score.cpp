/*
 * Runs the program once per pair and totals the absolute errors; rounding the running total to
 * float each time means that the order of pairs can affect the result.
 */
#include "program/score.hpp"

#include <cmath>

namespace tolvane {

float scoreProgram(Program& program, const TargetSeries& series, Repeats onRepeat) {
    float score = 0.0f;
    for (int i = 0; i < series.pairCount(); ++i) {
        const float y = program.run(static_cast<float>(series.inputs[i]), onRepeat);
        const double error = std::fabs(static_cast<double>(y) - series.outputs[i]);
        score = static_cast<float>(score + error);
    }
    return score;
}

} // namespace tolvane
