/*
 * Turns instructions, programs and experiment settings into JSON whose keys keep the order they
 * were added in, and reads settings back from it. settingsJson and settingsFromJson are two halves
 * of one format: a key or a condition changed in one has to change in the other, or written
 * settings are no longer read as they were. Reading ends at the first bad field with a usage
 * failure that names it. The other functions fix the spelling of times, scores and whole lines,
 * and nothing is kept between calls.
 */
#include "records/record_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>

#include "program/program_generation.hpp"
#include "program/target_series.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

std::string utcTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // Starts out empty, so a time that gmtime_r cannot convert gives an empty text. gmtime_r fills
    // the caller's own struct, so threads don't share a result as they would with gmtime.
    char text[32] = "";
    if (::gmtime_r(&seconds, &parts) != nullptr)
        (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Json is the ordered kind, so the fields a caller adds come after these two.
Json recordJson(const char* kind, int version) {
    return Json{{"record", kind}, {"format_version", version}};
}

std::string instructionText(const Instruction& instruction) {
    std::string expression;
    // The expression symbol x, in either case, is written as its variable.
    for (const char* p = instruction.expression; *p != '\0'; ++p)
        expression += *p == 'x' || *p == 'X' ? instruction.inputVariable : *p;
    // Kind 'I' is the jump form; each other kind is written as an assignment. With variable 'W',
    // input variable 'Y' and expression "x+1", the assignment reads "W = Y+1;".
    if (instruction.kind == 'I')
        return std::string("if( ") + instruction.variable + ' ' + instruction.comparison + ' ' +
               expression + " ) goto " + std::to_string(instruction.jumpTarget) + ';';
    // The one-character string is needed: a bare char plus a literal would be pointer arithmetic,
    // not joined text.
    return std::string(1, instruction.variable) + " = " + expression + ';';
}

Json instructionJson(const Instruction& instruction, int number) {
    const bool jump = instruction.kind == 'I';
    Json json = {
        {"number", number},
        {"kind", jump ? "jump" : "assign"},
        {"variable", std::string(1, instruction.variable)},
    };
    // A char given to the JSON library as it is would be stored as its number, so single
    // characters are wrapped in strings. The keys comparison and jump_target exist only on jumps.
    if (jump) json["comparison"] = std::string(1, instruction.comparison);
    json["input_variable"] = std::string(1, instruction.inputVariable);
    // The expression is kept as stored, with its x, while "text" below has the input variable in
    // place of it.
    json["expression"] = std::string(instruction.expression);
    if (jump) json["jump_target"] = instruction.jumpTarget;
    json["text"] = instructionText(instruction);
    return json;
}

Json programJson(std::span<const Instruction> instructions) {
    // Made an array at once, so that a program without instructions is written as [] and not as
    // null. Numbers count from 1.
    Json array = Json::array();
    int number = 0;
    for (const Instruction& instruction : instructions)
        array.push_back(instructionJson(instruction, ++number));
    return array;
}

Json settingsJson(const ExperimentSettings& settings) {
    const GenerationSettings& g = settings.generation;
    Json json{{"inputs", settings.inputSeries},
              {"outputs", settings.outputSeries},
              {"attempts", settings.attemptsPerStage},
              {"stages", settings.stages},
              {"step_limit", settings.stepLimit},
              {"generation",
               {{"if_share", g.ifShare},
                {"assign_share", g.assignShare},
                {"w_share", g.wShare},
                {"x_share", g.xShare},
                {"y_share", g.yShare},
                {"z_share", g.zShare},
                {"eq_share", g.eqShare},
                {"gt_share", g.gtShare},
                {"lt_share", g.ltShare},
                {"ne_share", g.neShare},
                {"expression_length", g.expressionLength},
                {"x_symbol_share", g.xSymbolShare},
                {"paren_share", g.parenShare},
                {"digit_share", g.digitShare}}}};
    // Only when given: the settings of a run without it stay as they were.
    if (settings.stopAt) json["stop_at"] = *settings.stopAt;
    if (settings.search.strategy != Strategy::Alternate)
        json["strategy"] = std::string(strategyName(settings.search.strategy));
    // The gp settings only with the strategy whose they are.
    if (settings.search.strategy == Strategy::Gp) {
        // settingsFromJson refuses these three keys beside another strategy, so writing them
        // without the condition would make the settings unreadable.
        json["population"] = settings.search.population;
        json["tournament"] = settings.search.tournament;
        json["crossover"] = settings.search.crossover;
    }
    return json;
}

namespace {

// The whole number of `json[name]` within `low` to `high`, or why not.
Result<std::int32_t> wholeSetting(const Json& json, const std::string& prefix, const char* name,
                                  std::int64_t low, std::int64_t high) {
    // Needs a `high` that is not negative, since it is cast to unsigned, and that fits 32 bits,
    // which makes the last cast lossless. A value held as unsigned is compared with `high` before
    // it is cast to signed: 18446744073709551615 is refused there instead of turning into -1.
    const std::string field = "the field '" + prefix + name + "'";
    const auto it = json.find(name);
    if (it == json.end()) return Failure::usage(field + " is missing");
    // A number written with a point, such as 5.0, is held as a float and refused here too.
    if (!it->is_number_integer()) return Failure::usage(field + " is not a whole number");
    // Unsigned when not negative: a value beyond int64 still compares.
    const bool inRange = it->is_number_unsigned()
                             ? it->get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
                                   static_cast<std::int64_t>(it->get<std::uint64_t>()) >= low
                             : it->get<std::int64_t>() >= low && it->get<std::int64_t>() <= high;
    if (!inRange)
        return Failure::usage(field + " is " + it->dump() + ", not " + std::to_string(low) +
                              " to " + std::to_string(high));
    return static_cast<std::int32_t>(it->get<std::int64_t>());
}

Result<std::string> textSetting(const Json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end() || !it->is_string())
        return Failure::usage(std::string("the field 'settings.") + name + "' is " +
                              (it == json.end() ? "missing" : "not a text"));
    return it->get<std::string>();
}

} // namespace

Result<ExperimentSettings> settingsFromJson(const Json& json) {
    if (!json.is_object()) return Failure::usage("the field 'settings' is not an object");
    constexpr std::int64_t INT32_LIMIT = std::numeric_limits<std::int32_t>::max();
    ExperimentSettings settings;
    Result<std::string> inputs = textSetting(json, "inputs");
    if (!inputs) return inputs.failure();
    Result<std::string> outputs = textSetting(json, "outputs");
    if (!outputs) return outputs.failure();
    settings.inputSeries = *inputs;
    settings.outputSeries = *outputs;
    // Each series is checked alone first, so the comparison of their lengths below only gets texts
    // that have passed.
    if (auto problem = checkSeriesText(settings.inputSeries))
        return Failure::usage("the field 'settings.inputs': " + problem->message);
    if (auto problem = checkSeriesText(settings.outputSeries))
        return Failure::usage("the field 'settings.outputs': " + problem->message);
    if (auto problem = checkSeriesLengths(settings.inputSeries, settings.outputSeries))
        return Failure::usage("the fields 'settings.inputs' and 'settings.outputs': " +
                              problem->message);
    const auto attempts = wholeSetting(json, "settings.", "attempts", 1, INT32_LIMIT);
    if (!attempts) return attempts.failure();
    const auto stages = wholeSetting(json, "settings.", "stages", 1, STAGE_COUNT);
    if (!stages) return stages.failure();
    const auto stepLimit = wholeSetting(json, "settings.", "step_limit", 1, INT32_LIMIT);
    if (!stepLimit) return stepLimit.failure();
    settings.attemptsPerStage = *attempts;
    settings.stages = *stages;
    settings.stepLimit = *stepLimit;
    const auto generation = json.find("generation");
    if (generation == json.end() || !generation->is_object())
        return Failure::usage(std::string("the field 'settings.generation' is ") +
                              (generation == json.end() ? "missing" : "not an object"));
    // The names settingsJson gives the fields, in the order of GENERATION_KEYS.
    constexpr const char* NAMES[] = {
        "if_share",          "assign_share",   "w_share",     "x_share",    "y_share",
        "z_share",           "eq_share",       "gt_share",    "lt_share",   "ne_share",
        "expression_length", "x_symbol_share", "paren_share", "digit_share"};
    // Catches a differing count only, not a differing order: names and keys are paired by index,
    // so two swapped names would compile and put values into each other's fields.
    static_assert(std::size(NAMES) == std::size(GENERATION_KEYS));
    for (std::size_t k = 0; k < std::size(NAMES); ++k) {
        const auto value =
            wholeSetting(*generation, "settings.generation.", NAMES[k], 0, INT32_LIMIT);
        if (!value) return value.failure();
        settings.generation.*GENERATION_KEYS[k].field = *value;
    }
    // Single shares may be 0; the group is judged together, which has to wait until the loop has
    // filled every field.
    if (auto problem = checkGeneration(settings.generation))
        return Failure::usage("the field 'settings.generation': " + problem->message);
    if (const auto stopAt = json.find("stop_at"); stopAt != json.end()) {
        // The type is tested first because get<double> throws on a text. The upper bound is
        // written as a negated "less than", so a NaN is refused as well; 0 is accepted and
        // INITIAL_BEST_SCORE itself is not.
        if (!stopAt->is_number() || stopAt->get<double>() < 0.0 ||
            !(stopAt->get<double>() < static_cast<double>(INITIAL_BEST_SCORE)))
            return Failure::usage("the field 'settings.stop_at' is " + stopAt->dump() +
                                  ", not a score from 0 to below 999999");
        settings.stopAt = stopAt->get<double>();
    }
    // Only where it is not the alternation, the default.
    if (const auto strategy = json.find("strategy"); strategy != json.end()) {
        // A value that is not a text and a name that strategyNamed doesn't know both end as an
        // empty optional, and so share one message.
        const auto named =
            strategy->is_string() ? strategyNamed(strategy->get<std::string>()) : std::nullopt;
        if (!named)
            return Failure::usage("the field 'settings.strategy' is " + strategy->dump() +
                                  ", not alternate, restart, climb or gp");
        settings.search.strategy = *named;
    }
    // Exactly with the gp strategy: its population, tournament and crossover share.
    SearchSettings& search = settings.search;
    // Each row holds a pointer into `search`, through which the loop stores the value. It has to
    // run after the strategy is read, which decides whether the keys are required or refused.
    for (const auto& [name, value, high] :
         {std::tuple{"population", &search.population, std::int64_t{GP_MAX_POPULATION}},
          std::tuple{"tournament", &search.tournament, std::int64_t{GP_MAX_POPULATION}},
          std::tuple{"crossover", &search.crossover, std::int64_t{100}}}) {
        const bool given = json.contains(name);
        if (search.strategy != Strategy::Gp) {
            if (given)
                return Failure::usage(std::string("the field 'settings.") + name +
                                      "' is given, but the strategy is not gp");
            continue;
        }
        // The string_view makes this a comparison of characters, not of pointers. A crossover may
        // be 0, while population and tournament start at 1.
        const auto read = wholeSetting(json, "settings.", name,
                                       std::string_view(name) == "crossover" ? 0 : 1, high);
        if (!read) return read.failure();
        *value = *read;
    }
    // Equal sizes pass: a population of 50 takes a tournament of 50 but not of 51.
    if (search.tournament > search.population)
        return Failure::usage("the field 'settings.tournament' is " +
                              std::to_string(search.tournament) + ", more than the population's " +
                              std::to_string(search.population));
    return settings;
}

// Gives a short decimal that still reads back as the same float. For 0.1f that is "0.1", where
// widening the float directly would print 0.10000000149011612.
std::string shortScoreText(float score) {
    // No JSON number: written as the JSON writer writes it (null).
    if (!std::isfinite(score)) return Json(scoreJson(score)).dump();
    // Whole floats below 2^53 are whole doubles, written without a point.
    constexpr float WHOLE_LIMIT = 9007199254740992.0f;
    // Negative zero is kept out because the integer would lose its sign; it goes on to to_chars
    // and comes out as "-0".
    if (std::trunc(score) == score && std::fabs(score) < WHOLE_LIMIT && !std::signbit(score))
        return std::to_string(static_cast<std::int64_t>(score));
    // Not the JSON writer's doubles: its digits are not always the fewest.
    char text[32];
    // Takes the fewest digits that identify the float, then reads them as a double.
    const auto written = std::to_chars(text, text + sizeof text, score);
    double value = 0.0;
    const auto read = std::from_chars(text, written.ptr, value);
    // Reading the digits as a double and narrowing that rounds twice, which may miss the float;
    // then the value scoreJson gives is used.
    if (written.ec != std::errc() || read.ec != std::errc() || static_cast<float>(value) != score)
        value = scoreJson(score);
    // The buffer is reused, and 32 characters hold any shortest double. to_chars writes no
    // terminating NUL, so the end comes from its pointer.
    const auto shortest = std::to_chars(text, text + sizeof text, value);
    return std::string(text, shortest.ptr);
}

std::string scoreText(float score) {
    // Room for the largest float, whose 39 digits, sign, point and six decimals take 47
    // characters. Scores under half a millionth come out as zeros.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(score));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string jsonLine(const Json& value) {
    // The indent of -1 keeps the value on one line, and line breaks inside texts are escaped, so
    // one record stays one line. Bytes that are not valid UTF-8 are replaced, where the default
    // handler would throw. The caller adds the line's end.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace tolvane
