/*
 * Writes the stage records of a seed as lines of JSON and reads one such record back with its
 * consistency checked. readStageRecord fetches the fields through small helpers that return
 * nothing for a missing or unfit value, checks the trajectory against the record's best, fills the
 * outcome and last rebuilds the listing. seedRecordLines is the counterpart and must keep to the
 * same rules, or its own lines will be refused on reading. Both directions treat a score as a
 * 32-bit float.
 */
#include "records/stage_record.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "model/program_limits.hpp"
#include "model/stage.hpp"
#include "program/program.hpp"
#include "records/record_json.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace {

// [[attempt, score], ...]: pairs, with each score in its shortest form,
// which keep a record of dozens of them short.
std::string trajectoryText(const std::vector<Improvement>& trajectory) {
    std::string text = "[";
    for (const Improvement& step : trajectory) {
        // The text holds more than the opening bracket only once a pair has been written, so the
        // first pair gets no comma.
        if (text.size() > 1) text += ',';
        text += '[' + std::to_string(step.attempt) + ',' + shortScoreText(step.score) + ']';
    }
    return text + ']';
}

// The listing's C text from its instruction texts, numbered from 1 as the
// report lists them. Fails when `texts` is not an array of `count` texts of
// one line each.
std::optional<Failure> listingOfTexts(const Json& texts, std::int64_t count, std::string& listing) {
    if (!texts.is_array()) return Failure::usage("not an array of instruction texts");
    // The count is compared before any text is read, so an array cut or extended by hand fails at
    // once. An empty array with a count of 0 passes and gives the opening and closing alone.
    if (static_cast<std::int64_t>(texts.size()) != count)
        return Failure::usage(std::to_string(texts.size()) +
                              " instruction texts, the record counts " + std::to_string(count));
    listing = LISTING_OPENING;
    int number = 0;
    for (const Json& text : texts) {
        ++number;
        if (!text.is_string()) return Failure::usage("not an array of instruction texts");
        const std::string& line = text.get_ref<const std::string&>();
        // A line break inside a text would add an unnumbered line to the listing and no longer
        // match one instruction to one line.
        if (line.find_first_of("\r\n") != std::string::npos)
            return Failure::usage("instruction " + std::to_string(number) +
                                  " is more than one line");
        listing += std::to_string(number) + ": " + line + "\n";
    }
    listing += LISTING_CLOSING;
    return std::nullopt;
}

// A whole number field of a record within [min, max], or nothing.
std::optional<std::int64_t> wholeField(const Json& record, const char* name, std::int64_t min,
                                       std::int64_t max) {
    const auto it = record.find(name);
    // Tests the JSON type, not the value: 5.0 is stored as a floating-point number and is refused
    // where 5 is taken.
    if (it == record.end() || !it->is_number_integer()) return std::nullopt;
    // An unsigned value above the int64 range is clamped before the cast. 18446744073709551615
    // would otherwise turn into -1 and could be taken for a small number; clamped, it exceeds the
    // limits the callers pass and fails.
    const std::int64_t value =
        it->is_number_unsigned()
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                  it->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
            : it->get<std::int64_t>();
    if (value < min || value > max) return std::nullopt;
    return value;
}

// Whether `record` has the text field `name` with the value `value`.
bool isText(const Json& record, const char* name, const char* value) {
    const auto it = record.find(name);
    return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// Takes whole numbers too, since a score or time such as 163 may be written without a point.
std::optional<double> numberField(const Json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Reads a stage's improvements, [[attempt, score], ...]: attempts rising within
// 1 to `attempts`, scores falling, the last pair the record's best. Fails
// with what is wrong.
std::optional<Failure> readTrajectory(const Json& pairs, double bestScore, std::int64_t bestAttempt,
                                      std::int64_t attempts, std::vector<Improvement>& steps) {
    if (!pairs.is_array()) return Failure::usage("not an array of [attempt, score] pairs");
    for (const Json& pair : pairs) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() ||
            !pair[1].is_number())
            return Failure::usage("not an array of [attempt, score] pairs");
        const auto attempt = pair[0].get<std::int64_t>();
        // The pair holds the float's shortest decimal while the record's score holds its exact
        // double, so 84.666664 and 84.66666412... differ as doubles. Rounded to float they are
        // equal, which the comparison with the best below depends on.
        const auto score = static_cast<float>(pair[1].get<double>());
        if (attempt < 1 || attempt > attempts)
            return Failure::usage("attempt " + std::to_string(attempt) + " outside 1 to " +
                                  std::to_string(attempts));
        // Written as a negated less-than so that an equal score is refused as well: an improvement
        // has to be strictly lower.
        if (!steps.empty() && (attempt <= steps.back().attempt || !(score < steps.back().score)))
            return Failure::usage("attempt " + std::to_string(attempt) +
                                  " does not improve on the one before it");
        // The attempt fits 32 bits because it is at most attempts, which the caller has limited to
        // that range.
        steps.push_back(Improvement{static_cast<std::int32_t>(attempt), score});
    }
    // With no improvements the record must name attempt 0 as its best; otherwise the last pair has
    // to match the best in both attempt and score.
    const bool ends = steps.empty() ? bestAttempt == 0
                                    : steps.back().attempt == bestAttempt &&
                                          steps.back().score == static_cast<float>(bestScore);
    if (!ends) return Failure::usage("does not end at the record's best");
    return std::nullopt;
}

} // namespace

// Numbers are checked before the outcome is written, so a bad field leaves stage.outcome as it
// was. A failure in the trajectory or the listing can leave those members partly filled, so a
// caller should not use the stage after one.
std::optional<Failure> readStageRecord(const Json& record, StageRecord& stage) {
    constexpr std::int64_t INT32_LIMIT = std::numeric_limits<std::int32_t>::max();
    if (!record.is_object() || !isText(record, "record", "stage"))
        return Failure::usage("not a stage record (its field 'record' is not \"stage\")");
    const auto seedValue = wholeField(record, "seed", 0, std::numeric_limits<std::uint32_t>::max());
    const auto size = wholeField(record, "stage", Stage::FIRST_SIZE, Stage::LAST_SIZE);
    const auto score = numberField(record, "score");
    const auto attempt = wholeField(record, "attempt", 0, INT32_LIMIT);
    const auto improvements = wholeField(record, "improvements", 0, INT32_LIMIT);
    const auto attempts = wholeField(record, "attempts", 0, INT32_LIMIT);
    const auto seconds = numberField(record, "seconds");
    const auto count = wholeField(record, "instruction_count", 0, PROGRAM_CAPACITY);
    const auto format = record.find("format_version");
    const auto text = record.find("listing");
    if (!seedValue) return Failure::usage("no seed (a whole number from 0 to 4294967295)");
    if (!size) return Failure::usage("no stage size (5, 10, ..., 60)");
    if (!score) return Failure::usage("no score");
    if (!attempt || !improvements || !attempts)
        return Failure::usage("no attempt, improvements or attempts count");
    if (!seconds) return Failure::usage("no seconds");
    // Format 1 (or none given) holds the listing as one text.
    const bool texts = format != record.end() && *format == STAGE_FORMAT_VERSION;
    // A version other than 1 and the current one is refused before the listing is looked at,
    // because the version decides whether that field is one text or an array.
    if (format != record.end() && !texts && *format != 1)
        return Failure::usage("format_version " + format->dump() +
                              ", where this tolvane reads 1 and " +
                              std::to_string(STAGE_FORMAT_VERSION));
    if (text == record.end() || !(texts || text->is_string())) return Failure::usage("no listing");
    // The count is needed only to check an array of texts; a record of the older form passes
    // without it.
    if (texts && !count)
        return Failure::usage("no instruction count (0 to " + std::to_string(PROGRAM_CAPACITY) +
                              ")");
    stage.hasTrajectory = false;
    // readTrajectory appends and compares with the last step present, so steps left from an
    // earlier use of the same stage would make good pairs fail.
    stage.trajectory.clear();
    const auto trajectory = record.find("trajectory");
    if (trajectory != record.end()) {
        if (auto problem =
                readTrajectory(*trajectory, *score, *attempt, *attempts, stage.trajectory))
            return Failure::usage("trajectory: " + problem->message);
        // The same number is recorded twice, as the count and as the length of the array; both
        // must agree.
        if (static_cast<std::int64_t>(stage.trajectory.size()) != *improvements)
            return Failure::usage("trajectory: " + std::to_string(stage.trajectory.size()) +
                                  " improvements, the record counts " +
                                  std::to_string(*improvements));
        stage.hasTrajectory = true;
    }
    StageOutcome& outcome = stage.outcome;
    outcome.seed = static_cast<std::uint32_t>(*seedValue);
    outcome.stageSize = static_cast<int>(*size);
    outcome.bestScore = static_cast<float>(*score);
    outcome.bestAttempt = static_cast<std::int32_t>(*attempt);
    outcome.improvements = static_cast<int>(*improvements);
    outcome.attempts = static_cast<std::int32_t>(*attempts);
    outcome.seconds = *seconds;
    if (!texts) {
        stage.listing = text->get<std::string>();
        return std::nullopt;
    }
    if (auto problem = listingOfTexts(*text, *count, stage.listing))
        return Failure::usage("listing: " + problem->message);
    return std::nullopt;
}

// The caller has to supply a trajectory whose length equals outcome.improvements and whose last
// step is the best attempt and score. Nothing is checked here, but readStageRecord refuses a line
// that breaks this.
std::string seedRecordLines(const StageRecord* stages, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const StageRecord& r = stages[i];
        const StageOutcome& s = r.outcome;
        Json head = recordJson("stage", STAGE_FORMAT_VERSION);
        head["seed"] = s.seed;
        head["stage"] = s.stageSize;
        head["score"] = scoreJson(s.bestScore);
        head["score_text"] = scoreText(s.bestScore);
        head["attempt"] = s.bestAttempt;
        head["improvements"] = s.improvements;
        head["attempts"] = s.attempts;
        // The instructions' other fields follow from their texts, as a
        // report's listing gives them.
        Json tail{{"instruction_count", r.instructions.size()}};
        // One text for each instruction, so the array's length equals the instruction_count above,
        // as the reader demands.
        Json texts = Json::array();
        for (const Instruction& instruction : r.instructions)
            texts.push_back(instructionText(instruction));
        tail["listing"] = std::move(texts);
        // Microseconds are plenty and keep the lines short.
        tail["seconds"] = std::round(s.seconds * 1e6) / 1e6;
        // The trajectory's numbers are written here, between the two.
        std::string headText = jsonLine(head);
        // Joins two JSON objects around the trajectory: the head's closing brace becomes a comma
        // and the tail loses its opening brace. {"a":1} and {"b":2} become
        // {"a":1,"trajectory":[[3,84.5]],"b":2}. This works only while neither object is empty.
        headText.back() = ',';
        text += headText + "\"trajectory\":" + trajectoryText(r.trajectory) + ',' +
                jsonLine(tail).substr(1) + '\n';
    }
    return text;
}

} // namespace tolvane
