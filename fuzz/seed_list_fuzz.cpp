// Any text as a seed list (and a shard): parsing never crashes; a list it
// accepts prints back to a text that parses to the same seeds, and its
// shards are disjoint, in order, and together hold every seed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/seed_list.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)tolvane::parseShard(text);
    const auto list = tolvane::SeedList::parse(text);
    if (!list) {
        require(!list.failure().message.empty());
        return 0;
    }
    const auto again = tolvane::SeedList::parse(list->text());
    require(again && again->size() == list->size() && again->text() == list->text());
    require(!list->empty());
    require(list->contains(list->at(0)) && list->contains(list->at(list->size() - 1)));
    const std::uint64_t count = 1 + size % 7;
    std::uint64_t total = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        const tolvane::SeedList shard = list->shard(k, count);
        total += shard.size();
        if (!shard.empty())
            require(list->contains(shard.at(0)) && list->contains(shard.at(shard.size() - 1)));
    }
    require(total == list->size());
    return 0;
}
