#pragma once
// A sweep's seeds read at other budgets and targets: what a stage of each
// seed held after any number of attempts up to the sweep's, and the figures
// of success over the seeds.

#include <cstdint>
#include <optional>
#include <vector>

#include "records/sweep_file.hpp"
#include "study/statistics.hpp"

namespace tolvane {

// The attempts per stage that the file's sweep set out to make (its
// settings'). A seed answers a budget only when its sweep set out to reach
// it: seeds of smaller sweeps that happened to succeed early would otherwise
// be counted without those that did not.
std::int64_t plannedAttempts(const SweepFile& file);

// What a stage record says of the stage after `budget` attempts, when it can
// tell: the record holds the stage up to its `attempts`, and its improvements
// when it has a trajectory (without one, only its final best, which holds
// from its attempt on). A record of fewer attempts than the budget is of a
// stage that stopped (--stop-at): it ended as it is.
std::optional<StageAt> recordAt(const StageRecord& record, std::int64_t budget);

// Whether the stage was at `target` or below within `budget` attempts, and
// from which attempt, when the record can tell. A stage that stopped before
// the budget without reaching the target counts as a failure after the
// attempts it made.
std::optional<SeedSuccess> recordSuccess(const StageRecord& record, std::int64_t budget,
                                         double target);

} // namespace tolvane
