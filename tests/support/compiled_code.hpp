// The straight-line code of a compiled record, built from its steps: what the
// equivalence tests, the fuzz target and the benchmarks compare the record's
// own evaluation and the search's code with.
#pragma once

#include "engine/expression_code.hpp"
#include "expression/compiled_expression.hpp"

namespace tolvane::testing {

// The record's expression as straight-line code; Form::Failing when the text
// exceeded a capacity of the record, Form::TooLarge when it does not fit the code.
inline ExpressionCode codeOf(const CompiledExpression& record) {
    ExpressionCode code;
    if (record.capacityExceeded) {
        code.form = ExpressionCode::Form::Failing;
        return code;
    }
    CodeBuilder builder(code);
    int groupRegister[CompiledExpression::GROUP_CAPACITY] = {};
    for (int g = 0; g <= record.lastGroup; ++g) {
        GroupBuilder group(builder);
        for (int s = g == 0 ? 0 : record.groupEnd[g - 1]; s < record.groupEnd[g]; ++s) {
            const CompiledExpression::Step& step = record.steps[s];
            int reg = CodeBuilder::X;
            switch (step.source) {
            case CompiledExpression::Source::Constant:
                reg = builder.constant(step.constant);
                break;
            case CompiledExpression::Source::X:
                reg = CodeBuilder::X;
                break;
            case CompiledExpression::Source::Y:
                reg = CodeBuilder::Y;
                break;
            case CompiledExpression::Source::Group:
                reg = groupRegister[step.group];
                break;
            }
            group.operand(step.join, reg);
        }
        groupRegister[g] = group.finish();
    }
    builder.finish(groupRegister[record.lastGroup]);
    return code;
}

// The value at x and y by `code` (codeOf(record)), and whether it fails; a
// code too large is evaluated by the record itself, leaving its error set.
inline ExpressionCode::Value valueByCode(ExpressionCode& code, CompiledExpression& record, float x,
                                         float y) {
    if (code.form != ExpressionCode::Form::TooLarge) return code.valueAt(x, y);
    const float value = record.evaluate(x, y);
    return {value, record.error != 0};
}

// A compiled record with its code, evaluated by the code where it fits.
struct RecordCode {
    CompiledExpression& record;
    ExpressionCode code = codeOf(record);
    ExpressionCode::Value valueAt(float x, float y) { return valueByCode(code, record, x, y); }
};

} // namespace tolvane::testing
