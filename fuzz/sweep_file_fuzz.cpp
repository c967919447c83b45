// Any bytes as a sweep's files: up to the first line feed the settings record
// beside the results, the rest the results. The reader never crashes or
// throws, refuses with one line, and what it accepts holds together: whole
// seeds once each, all their stages in order, within the file's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#include "records/stage_record.hpp"
#include "records/sweep_file.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string results =
        "/tmp/tolvane-sweep-fuzz-" + std::to_string(::getpid()) + ".jsonl";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t end = bytes.find('\n');
    write(tolvane::sweepSettingsPath(results), bytes.substr(0, end));
    write(results, end == std::string::npos ? std::string() : bytes.substr(end + 1));

    tolvane::SweepFile file;
    if (const auto failure = tolvane::readSweepFile(results, file)) {
        require(!failure->message.empty() && failure->message.find('\n') == std::string::npos);
        return 0;
    }
    require(file.wholeLength <= file.size);
    std::set<std::uint32_t> seen;
    for (const tolvane::SeedResult& seed : file.seeds) {
        require(seen.insert(seed.seed).second);
        require(seed.stages.size() == file.best.size());
        for (std::size_t i = 0; i < seed.stages.size(); ++i)
            require(seed.stages[i].outcome.stageSize == static_cast<int>(i + 1) * 5);
    }
    // The settings record read back is one a sweep could have run: its line
    // reads back to the same header.
    const auto again = tolvane::readSweepHeader(
        nlohmann::ordered_json::parse(tolvane::sweepHeaderLine(file.header)));
    require(static_cast<bool>(again) &&
            tolvane::sweepHeaderLine(*again) == tolvane::sweepHeaderLine(file.header));
    return 0;
}
