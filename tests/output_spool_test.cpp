// The spool a verb's output waits in: every byte comes back in order, whether
// it stayed in memory or moved to the temporary file part way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/spool.hpp"

namespace tolvane {
namespace {

std::string textOf(const Spool& spool) {
    std::string text;
    EXPECT_TRUE(spool.forEachPiece([&](std::string_view piece) {
        text += piece;
        return true;
    }));
    return text;
}

TEST(OutputSpool, GivesBackEveryByteInOrderInMemoryOrSpilled) {
    // Pieces of every size around the limits below, a NUL and an empty one.
    std::vector<std::string> pieces = {"", "a", std::string("b\0c", 3), "line\n", ""};
    for (const std::size_t size : {6u, 7u, 8u, 4096u, 70000u, 3u << 20})
        pieces.push_back(std::string(size, static_cast<char>('d' + size % 7)));
    pieces.emplace_back("end");
    std::string expected;
    for (const std::string& piece : pieces)
        expected += piece;
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{7}, std::size_t{65536}, Spool::MEMORY_LIMIT}) {
        SCOPED_TRACE("memory limit " + std::to_string(limit));
        Spool spool(limit);
        EXPECT_TRUE(spool.empty());
        for (const std::string& piece : pieces)
            spool += piece;
        spool += '!';
        EXPECT_EQ(spool.size(), expected.size() + 1);
        EXPECT_TRUE(textOf(spool) == expected + "!");
        // A spool appended to another, itself spilling.
        Spool other(limit);
        other += "head ";
        other.append(spool);
        EXPECT_TRUE(textOf(other) == "head " + expected + "!");
        // A writer that fails stops the pieces.
        int calls = 0;
        EXPECT_FALSE(spool.forEachPiece([&](std::string_view) {
            ++calls;
            return false;
        }));
        EXPECT_EQ(calls, 1);
    }
}

} // namespace
} // namespace tolvane
