// Any byte string as an expression text: compiling must end, leave `error` 0
// and a normalised text, evaluating must only ever set `error` to 0 or 1, and
// the straight-line code (valueAt after compile, and the text compiler where
// it takes the text) must give what evaluate gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "expression/compiled_expression.hpp"
#include "support/compiled_code.hpp"
#include "support/text_code.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool isNormalised(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ' || c <= 30 || c >= 128 || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One record for all inputs, as a program slot is reused attempt after
    // attempt, so that what one compile leaves behind meets the next.
    static tolvane::CompiledExpression record;
    static tolvane::ExpressionCode textCode;

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const bool taken = tolvane::testing::codeFromText(textCode, text.data());
    const float compiled = record.compile(text.data(), 0.0f, 0.0f);
    require(record.error == 0);
    require(record.lastGroup >= 0 &&
            record.lastGroup < tolvane::CompiledExpression::GROUP_CAPACITY);
    require(isNormalised(text.data()));

    constexpr float Inf = std::numeric_limits<float>::infinity();
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    const float xs[] = {0.0f, -0.0f, 1.0f, 3.0f, -2.5f, 1e30f, Inf, NaN};
    tolvane::ExpressionCode recordCode = tolvane::testing::codeOf(record);
    for (float x : xs) {
        const float value = record.evaluate(x, 0.0f);
        require(record.error == 0 || record.error == 1);
        if (record.error == 1) require(value == 0.0f);
        const tolvane::ExpressionCode::Value fast =
            tolvane::testing::valueByCode(recordCode, record, x, 0.0f);
        require(fast.failed == (record.error == 1));
        require(same(fast.value, value));
        if (taken) {
            const tolvane::ExpressionCode::Value direct = textCode.valueAt(x, 0.0f);
            require(direct.failed == (record.error == 1));
            require(same(direct.value, value));
        }
    }
    // The test evaluation of compile is an evaluation at (0, 0).
    const float again = record.evaluate(0.0f, 0.0f);
    const float expected = record.error != 0 ? 0.0f : again;
    require(compiled == expected || (std::isnan(compiled) && std::isnan(expected)));
    return 0;
}
