// Helpers shared by the expression tests: compiling a text held in a string,
// reading a group's rows back as strings, and comparing floats bit for bit.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expression/compiled_expression.hpp"

namespace tolvane::testing {

inline std::uint32_t bitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// Same value bits, or both NaN.
inline ::testing::AssertionResult sameFloat(float a, float b) {
    if (bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b;
}

// A heap-allocated, zero-initialised record (it is several kilobytes).
inline std::unique_ptr<CompiledExpression> freshRecord() {
    return std::make_unique<CompiledExpression>();
}

// Compiles `text` into `record` and returns the compile result; `normalised`
// receives the caller's text as compile left it.
inline float compileText(CompiledExpression& record, const std::string& text, float x = 0.0f,
                         float y = 0.0f, std::string* normalised = nullptr) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    const float result = record.compile(buffer.data(), x, y);
    if (normalised != nullptr) *normalised = buffer.data();
    return result;
}

// The operator row of group g up to and including its end mark "F".
inline std::string operatorsOf(const CompiledExpression& record, int g) {
    std::string row;
    for (char c : record.operators[g]) {
        row += c;
        if (c == 'F') break;
    }
    return row;
}

// The first `count` operand slots of group g.
inline std::vector<std::string> operandsOf(const CompiledExpression& record, int g, int count) {
    std::vector<std::string> slots;
    for (int n = 0; n < count; ++n)
        slots.emplace_back(record.operands[g][n]);
    return slots;
}

} // namespace tolvane::testing
