#pragma once

#include "model/experiment.hpp"

namespace tolvane {

// One stage of the experiment: its place among the stages (0 for the first)
// and its program size, STAGE_SIZE_STEP times one more than its index.
struct Stage {
    int index = 0;
    int size = STAGE_SIZE_STEP;

    static constexpr Stage at(int index) { return {index, (index + 1) * STAGE_SIZE_STEP}; }
    // The stage of a size that isSize() accepts.
    static constexpr Stage ofSize(int size) { return at(size / STAGE_SIZE_STEP - 1); }
    // Whether `size` is the size of one of the STAGE_COUNT stages.
    static constexpr bool isSize(long long size) {
        return size >= STAGE_SIZE_STEP && size <= LAST_SIZE && size % STAGE_SIZE_STEP == 0;
    }
    static constexpr int FIRST_SIZE = STAGE_SIZE_STEP;
    static constexpr int LAST_SIZE = STAGE_COUNT * STAGE_SIZE_STEP;

    constexpr Stage next() const { return at(index + 1); }
    constexpr bool operator==(const Stage&) const = default;
};

} // namespace tolvane
