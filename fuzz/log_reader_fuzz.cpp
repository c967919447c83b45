// Any bytes as a run log: the reader never crashes or throws, refuses with
// one line, hands on records in line order, each a JSON object whose kind is
// its string field "record", and the seeds read from the log's records are
// what logSeed takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "results/run_seeds.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        "/tmp/tolvane-log-fuzz-" + std::to_string(::getpid()) + ".jsonl";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    int last = 0;
    const auto failure = tolvane::readLogRecords(
        path,
        [&](int line, const nlohmann::ordered_json& record,
            const std::string& kind) -> std::optional<tolvane::Failure> {
            require(line > last);
            last = line;
            require(record.is_object() && record.contains("record") &&
                    record["record"].is_string() && record["record"].get<std::string>() == kind);
            if (record.contains("seed")) {
                const auto seed = tolvane::logSeed(record["seed"]);
                if (seed) require(record["seed"].is_number_integer() || record["seed"].is_number());
            }
            return std::nullopt;
        });
    if (failure)
        require(!failure->message.empty() && failure->message.find('\n') == std::string::npos);
    return 0;
}
