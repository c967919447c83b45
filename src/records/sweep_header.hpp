#pragma once
// A sweep's settings record: what the sweep ran. It is written once, into the
// file beside the results (and its fields into the sweep log's start), and
// read back and checked in one place, by every reader of the results.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "records/record_json.hpp"
#include "records/seed_list.hpp"

namespace tolvane {

struct SweepHeader {
    std::string version; // of the program that ran the sweep
    ExperimentSettings settings;
    SeedList seeds; // the whole list, before sharding
    Shard shard;
    int formatVersion = FORMAT_VERSION; // of the file it was read from
};

// The release a program version names: "1.1.0" of "1.1.0+0123456789ab" or of
// "1.1.0+0123456789ab.dirty"; a version without a commit is its release.
std::string releaseOf(const std::string& version);

// The file beside a sweep's results that holds its settings record: the
// results' path with its ".jsonl" ending replaced by ".sweep.json" (appended
// when the path has no such ending). The results file itself holds stage
// records only, so that it loads as one table.
std::string sweepSettingsPath(const std::string& resultsPath);

// The shard as --shard takes it, "K/N".
std::string shardText(const Shard& shard);

// The header's fields, "version", "settings" (settingsJson), "seeds" (the
// list as SeedList::text writes it) and "shard", added to `record` in that
// order: the settings record and the sweep log's start both hold them.
void addSweepHeaderFields(nlohmann::ordered_json& record, const SweepHeader& header);

// The settings record, one line ended by a line feed. Two sweeps whose
// version and settings are equal run the same experiment for a seed.
std::string sweepHeaderLine(const SweepHeader& header);

// Reads a settings record: a JSON object of kind "sweep". Every field is checked as the command
// line checks its options: the settings as settingsFromJson reads them, the seed list as --seeds
// and the shard as --shard take them. Fails (exit status 2) with one line naming the field ("the
// field 'settings.step_limit' is -5, not 1 to 2147483647"). Fields it does not know are passed
// over.
Result<SweepHeader> readSweepHeader(const nlohmann::ordered_json& record);

// Checks that two sweeps ran the same experiment: files of the same format,
// written by the same release (builds of other commits of one release run
// the same search: a change of what a search finds is a new release), and
// the same settings, but for the setting named `except` (a field of
// settingsJson) when it is not null. Fails (exit status 2) with what differs, the value of
// `a` first.
std::optional<Failure> checkSameExperiment(const SweepHeader& a, const SweepHeader& b,
                                           const char* except = nullptr);

} // namespace tolvane
