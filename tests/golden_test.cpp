// Whole-process guard: the reports of fixed seeds must stay byte for byte what
// the straightforward engine first produced. Any change to how the search is
// computed has to keep every one of these checksums.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace {

std::uint64_t fnv1a64(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3u;
    }
    return hash;
}

// Runs tolvane with `arguments` in a fresh folder and returns its report.
std::string reportOf(const std::vector<std::string>& arguments) {
    const tolvane_test::TempFolder folder;
    tolvane_test::Launch launch;
    launch.workDir = folder.path();
    launch.stderrPath = ""; // a failing run's words reach the test's output
    const tolvane_test::ChildEnd end = tolvane_test::waitForChild(
        tolvane_test::startProcess(tolvane_test::tolvaneCommand(arguments), launch));
    EXPECT_TRUE(end.exitedWith(0));
    return tolvane_test::readFile(folder / "Simular.txt");
}

struct Golden {
    std::vector<std::string> arguments;
    std::size_t size;
    std::uint64_t checksum;
};

void PrintTo(const Golden& golden, std::ostream* out) {
    for (const auto& argument : golden.arguments)
        *out << argument << ' ';
}

class GoldenReport : public testing::TestWithParam<Golden> {};

TEST_P(GoldenReport, IsUnchanged) {
    const Golden& golden = GetParam();
    const std::string report = reportOf(golden.arguments);
    EXPECT_EQ(report.size(), golden.size);
    EXPECT_EQ(fnv1a64(report), golden.checksum);
}

INSTANTIATE_TEST_SUITE_P(
    FixedSeeds, GoldenReport,
    testing::Values(
        Golden{{"--seed", "0"}, 113814, 0x7c62f98b4ec9d902u},
        Golden{{"--seed", "12345"}, 74979, 0x994914be546723e6u},
        Golden{{"--seed", "4294967295"}, 68900, 0x7890825ac5fbf037u},
        Golden{{"--seed", "7", "--attempts", "3000"}, 19330, 0x07dc4d6db5eda2a7u},
        Golden{{"--seed", "99", "--attempts", "5000", "--stages", "4", "--step-limit", "40"},
               5520,
               0xf71a5376f67fc037u},
        Golden{{"--seed", "2024", "--attempts", "20000", "--inputs", "0,1,2,3,4,5,6,7,",
                "--outputs", "0,1,4,9,16,25,36,49,"},
               41739,
               0xd14bf6a48399ae9au},
        // The same seed on threads writes the same report.
        Golden{{"--seed", "7", "--attempts", "3000", "--jobs", "5"}, 19330, 0x07dc4d6db5eda2a7u}),
    [](const testing::TestParamInfo<Golden>& param) {
        std::string name;
        for (const auto& argument : param.param.arguments)
            for (char c : argument)
                if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    });

} // namespace
