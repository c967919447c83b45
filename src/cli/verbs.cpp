// The registration list: one line per verb.
#include <vector>

#include "cli/verb.hpp"

namespace tolvane {

std::span<const VerbEntry> registeredVerbs() {
    static const std::vector<VerbEntry> VERBS = {};
    return VERBS;
}

} // namespace tolvane
