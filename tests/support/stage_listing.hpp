#pragma once
// The listing of a sweep's stage record as the results' reader gives it: the
// report's C text, whichever layout the record has.

#include <nlohmann/json.hpp>
#include <string>

#include "records/stage_record.hpp"

namespace tolvane_test {

// The listing of `record`, or a text saying why the reader refused it (which
// no listing equals).
template <class Json> std::string stageListing(const Json& record) {
    tolvane::StageRecord stage;
    const auto problem =
        tolvane::readStageRecord(nlohmann::ordered_json::parse(record.dump()), stage);
    return problem ? "(refused: " + problem->message + ")" : stage.listing;
}

} // namespace tolvane_test
