/*
 * Writes a sweep's settings record and reads it back. The writing side builds one JSON line from a
 * header; the reading side takes the same fields apart again and stops at the first one that is
 * wrong, so that a caller gets either a whole header or one failure. Two headers that were read
 * can then be compared, for which their settings are turned back into the JSON form that the
 * writer uses.
 */
#include "records/sweep_header.hpp"

#include <string_view>

#include "io/printable.hpp"
#include "records/record_json.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace {

// The kind of a JSON value, as a message names it.
const char* kindName(const Json& value) {
    if (value.is_string()) return "a text";
    // The integer test has to come before is_number, which is true of whole numbers as well. JSON
    // text has no kind beyond those tested here but null.
    if (value.is_number_integer()) return "a whole number";
    if (value.is_number()) return "a number";
    if (value.is_object()) return "an object";
    if (value.is_array()) return "a list";
    if (value.is_boolean()) return "true or false";
    return "null";
}

// The text field `name` of `record`, or why not.
Result<std::string> textField(const Json& record, const char* name) {
    const auto it = record.find(name);
    const std::string field = std::string("the field '") + name + "'";
    if (it == record.end()) return Failure::usage(field + " is missing");
    if (!it->is_string()) return Failure::usage(field + " is " + kindName(*it) + ", not a text");
    return it->get<std::string>();
}

} // namespace

std::string sweepSettingsPath(const std::string& resultsPath) {
    constexpr std::string_view ENDING = ".jsonl";
    const std::string_view path = resultsPath;
    // The ending is cut only where some of a file name is left before it: "runs/a.jsonl" gives
    // "runs/a.sweep.json", while "runs/.jsonl" and a bare ".jsonl" stay whole and get
    // ".sweep.json" appended. The size test comes first, as the two after it index from the end.
    const bool ends = path.size() > ENDING.size() &&
                      path.substr(path.size() - ENDING.size()) == ENDING &&
                      path[path.size() - ENDING.size() - 1] != '/';
    return std::string(ends ? path.substr(0, path.size() - ENDING.size()) : path) + ".sweep.json";
}

std::string shardText(const Shard& shard) {
    return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

std::string releaseOf(const std::string& version) {
    // Without a '+', find gives npos, and substr up to npos is the whole version.
    return version.substr(0, version.find('+'));
}

void addSweepHeaderFields(Json& record, const SweepHeader& header) {
    record["version"] = header.version;
    record["settings"] = settingsJson(header.settings);
    record["seeds"] = header.seeds.text();
    record["shard"] = shardText(header.shard);
}

std::string sweepHeaderLine(const SweepHeader& header) {
    Json record = recordJson("sweep");
    addSweepHeaderFields(record, header);
    return jsonLine(record) + "\n";
}

Result<SweepHeader> readSweepHeader(const Json& record) {
    // A value that is not an object takes end() here and so meets the same refusal as an object
    // without the field.
    const auto kind = record.is_object() ? record.find("record") : record.end();
    if (kind == record.end() || !kind->is_string() || kind->get<std::string>() != "sweep")
        return Failure::usage(
            "not a sweep's settings record (its field 'record' is not \"sweep\")");
    const auto format = record.find("format_version");
    if (format == record.end() || !format->is_number_integer())
        return Failure::usage(std::string("the field 'format_version' is ") +
                              (format == record.end() ? "missing" : kindName(*format)) +
                              ", not a whole number");
    // A number beyond the signed range, such as 18446744073709551615, turns negative (-1) in the
    // conversion and fails the lower bound. The message dumps the JSON value itself, so it shows
    // the number as the file has it.
    if (format->get<std::int64_t>() < 1 || format->get<std::int64_t>() > FORMAT_VERSION)
        return Failure::usage("the field 'format_version' is " + format->dump() +
                              ": this program reads format versions 1 to " +
                              std::to_string(FORMAT_VERSION));
    SweepHeader header;
    header.formatVersion = static_cast<int>(format->get<std::int64_t>());
    Result<std::string> version = textField(record, "version");
    if (!version) return version.failure();
    header.version = std::move(*version);
    const auto settings = record.find("settings");
    if (settings == record.end()) return Failure::usage("the field 'settings' is missing");
    // A failure of settingsFromJson is passed on as it is, while those of the seed list and the
    // shard get the field's name put in front.
    Result<ExperimentSettings> experiment = settingsFromJson(*settings);
    if (!experiment) return experiment.failure();
    header.settings = std::move(*experiment);
    Result<std::string> seedsText = textField(record, "seeds");
    if (!seedsText) return seedsText.failure();
    Result<SeedList> seeds = SeedList::parse(*seedsText);
    // The messages quote the field, which a file can fill with line feeds.
    if (!seeds)
        return Failure::usage("the field 'seeds': " + printableText(seeds.failure().message));
    header.seeds = std::move(*seeds);
    Result<std::string> shard = textField(record, "shard");
    if (!shard) return shard.failure();
    Result<Shard> parsed = parseShard(*shard);
    if (!parsed)
        return Failure::usage("the field 'shard': " + printableText(parsed.failure().message));
    header.shard = *parsed;
    return header;
}

std::optional<Failure> checkSameExperiment(const SweepHeader& a, const SweepHeader& b,
                                           const char* except) {
    if (a.formatVersion != b.formatVersion)
        return Failure::usage("files of format version " + std::to_string(a.formatVersion) +
                              " and " + std::to_string(b.formatVersion));
    // Dumping the versions as JSON quotes and escapes them, so one that holds a line feed still
    // gives a message of one line.
    if (releaseOf(a.version) != releaseOf(b.version))
        return Failure::usage("made by release " + Json(releaseOf(a.version)).dump() +
                              " (version " + Json(a.version).dump() + ") and by release " +
                              Json(releaseOf(b.version)).dump() + " (version " +
                              Json(b.version).dump() + ")");
    // The settings are compared in the form settingsJson writes, so no list of setting names has
    // to be kept up here.
    const Json sa = settingsJson(a.settings);
    const Json sb = settingsJson(b.settings);
    for (const auto& [name, value] : sa.items()) {
        if (except != nullptr && name == except) continue;
        if (!sb.contains(name) || sb[name] != value)
            return Failure::usage("setting '" + name + "' is " + value.dump() + " and " +
                                  (sb.contains(name) ? sb[name].dump() : std::string("missing")));
    }
    // The loop walks the names of `a` only. A setting that only `b` has shows as a difference in
    // size.
    if (sa.size() != sb.size()) return Failure::usage("the settings name different fields");
    return std::nullopt;
}

} // namespace tolvane
