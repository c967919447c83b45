#pragma once
// The plain search of search/plain_search.hpp as the tests use it, and a sink
// that keeps what StageSearch hands over, in the same records.

#include <vector>

#include "search/plain_search.hpp"
#include "search/stage_search.hpp"

namespace tolvane::testing {

using Entry = PlainEntry;
using tolvane::plainStage;

// Keeps every improvement a stage hands over.
class RecordingSink final : public ImprovementSink {
  public:
    void improvement(int stageSize, int attempt, float score, const char* listing) override {
        entries.push_back({stageSize, attempt, score, listing});
    }
    std::vector<Entry> entries;
};

} // namespace tolvane::testing
