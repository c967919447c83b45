// The registration list: one line per verb.
#include <vector>

#include "cli/commands.hpp"
#include "cli/entry.hpp"
#include "cli/program_verbs.hpp"
#include "cli/sweep_verbs.hpp"

namespace tolvane {

// The span points into the static table below, so callers may keep it without copying. The make
// functions are only named here; listing a verb does not call its function.
std::span<const VerbEntry> registeredVerbs() {
    // Built once, on the first call, and const afterwards, so no later change can move the entries
    // under a span already handed out. Were it not static, the returned span would dangle.
    static const std::vector<VerbEntry> VERBS = {
        {"sweep", "Run the experiment for many seeds into a JSON Lines results file",
         makeSweepVerb},
        {"sweep-summary", "Per stage size, what the seeds of a sweep found", makeSweepSummaryVerb},
        {"sweep-report", "A study's page: the sweep's tables and pictures as one HTML file",
         makeSweepReportVerb},
        {"audit", "Re-score every entry of reports and check that they hold together",
         makeAuditVerb},
        {"summary", "Per run, a table of the stages and the best program", makeSummaryVerb},
        {"export", "Every entry as a row of CSV or JSON Lines, or one program as C or Python",
         makeExportVerb},
        {"plot", "The best score of each stage against the attempt, as SVG", makePlotVerb},
        {"evaluate", "Run one program on any inputs: Y, steps and penalty per input",
         makeEvaluateVerb},
        {"simplify", "The effective program: what cannot change a result removed",
         makeSimplifyVerb},
    };
    return VERBS;
}

} // namespace tolvane
