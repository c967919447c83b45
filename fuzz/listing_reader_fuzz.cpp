// Any bytes as a listing of one program: the reader never crashes, refuses
// with one line, and a listing it accepts is written back (as the verbs print
// it) to a text that reads as the same program and writes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "found/program_pick.hpp"
#include "program/program.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::string listingOf(const std::vector<tolvane::Instruction>& instructions) {
    auto program = std::make_unique<tolvane::Program>();
    int k = 0;
    for (const tolvane::Instruction& instruction : instructions)
        program->instructions[++k] = instruction;
    program->count = k;
    std::vector<char> buffer(static_cast<std::size_t>(tolvane::PROGRAM_CAPACITY) * 300 + 200);
    program->writeListing(buffer.data(), buffer.size());
    return buffer.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto read = tolvane::readListingText(text);
    if (!read) {
        const std::string& message = read.failure().message;
        require(!message.empty() && message.find('\n') == std::string::npos);
        return 0;
    }
    require(static_cast<int>(read->size()) <= tolvane::PROGRAM_CAPACITY);
    const std::string written = listingOf(*read);
    const auto again = tolvane::readListingText(written);
    require(static_cast<bool>(again) && again->size() == read->size());
    require(listingOf(*again) == written);
    return 0;
}
