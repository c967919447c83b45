// The README runs as written: every block of commands in it runs in a scratch
// folder and exits 0 (tests/tools/readme_commands.py), but for those of
// building, installing, benchmarks and the cluster, which .ci/run covers.
#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace {

TEST(Readme, EveryCommandRunsAsWritten) {
#ifdef __SANITIZE_ADDRESS__
    // Among the commands is a sweep of 200 seeds at 100,000 attempts: half a
    // minute in the release build, past the test's time limit under the
    // sanitizers. The release build's run of this test runs them all.
    GTEST_SKIP() << "the README's sweeps take too long under the sanitizers";
#endif
    tolvane_test::TempFolder folder;
    tolvane_test::Launch launch;
    launch.workDir = folder.path();
    const tolvane_test::Outcome outcome =
        tolvane_test::CapturedChild(
            {"/usr/bin/python3", TOLVANE_SOURCE_DIR "/tests/tools/readme_commands.py",
             TOLVANE_SOURCE_DIR "/README.md", TOLVANE_BINARY, folder.path().string()},
            launch)
            .wait();
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    // The run command, the replay and the sweep are among what ran.
    EXPECT_NE(outcome.out.find("README.md:5: ran"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(" blocks ran"), std::string::npos) << outcome.out;
}

} // namespace
