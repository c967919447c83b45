// Replacing a verb's output file: the old file or the whole new one, its
// permissions kept, through a symbolic link to the file it names, and no
// temporary file beside it after a stop signal or a kill part way.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/read_file.hpp"
#include "io/spool.hpp"
#include "io/system_calls.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using tolvane_test::readFile;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode;
}

TEST(OutputReplace, KeepsThePermissionsAndWritesThroughALink) {
    TempFolder folder;
    const std::filesystem::path dir = folder.path();
    for (const mode_t mode : {0600, 0640, 0755, 0444}) {
        SCOPED_TRACE(mode);
        const std::filesystem::path file = dir / ("mode-" + std::to_string(mode));
        writeFile(file, "old\n");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_FALSE(replaceFile(file.string(), std::string("new\n")));
        EXPECT_EQ(readFile(file), "new\n");
        EXPECT_EQ(modeOf(file) & 07777, mode);
    }
    // A link, a link to a link and a dangling link: each stays a link, and
    // the file it names holds the new text.
    writeFile(dir / "target.csv", "old\n");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("../target.csv", dir / "sub" / "link.csv");
    std::filesystem::create_symlink("sub/link.csv", dir / "link-of-link.csv");
    std::filesystem::create_symlink("absent.csv", dir / "dangling.csv");
    for (const char* link : {"sub/link.csv", "link-of-link.csv"}) {
        SCOPED_TRACE(link);
        ASSERT_FALSE(replaceFile((dir / link).string(), std::string(link)));
        EXPECT_TRUE(S_ISLNK(modeOf(dir / link)));
        EXPECT_EQ(readFile(dir / "target.csv"), link);
    }
    ASSERT_FALSE(replaceFile((dir / "dangling.csv").string(), std::string("made\n")));
    EXPECT_TRUE(S_ISLNK(modeOf(dir / "dangling.csv")));
    EXPECT_EQ(readFile(dir / "absent.csv"), "made\n");
    EXPECT_EQ(namesIn(dir),
              (std::set<std::string>{"absent.csv", "dangling.csv", "link-of-link.csv", "mode-292",
                                     "mode-384", "mode-416", "mode-493", "sub", "target.csv"}));
}

TEST(OutputReplace, AFifoWithoutAReaderFailsAtOnce) {
    TempFolder folder;
    const std::filesystem::path fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::optional<Failure> failure = replaceFile(fifo.string(), std::string("text\n"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, WRITE_FAILURE);
    EXPECT_NE(failure->message.find("no process is reading it"), std::string::npos);
}

int signalToSend = 0;
void sendSignal() {
    (void)::raise(signalToSend);
}

// A stop or a kill part way through the write: the folder holds the old
// output or the whole new one, and nothing else. A kill cannot be held
// back: where the file system has no unnamed files, it may leave the
// temporary one, which is not asked of it here.
TEST(OutputReplace, AStopOrAKillPartWayLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::filesystem::path dir = folder.path();
    const int probe = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    const bool unnamedFiles = probe >= 0;
    if (probe >= 0) ::close(probe);
    std::string whole;
    for (int i = 0; whole.size() < (std::size_t{1} << 20); ++i)
        whole += "line " + std::to_string(i) + "\n";
    struct Case {
        int signal;
        bool named; // the file system's unnamed files refused, as some refuse them
    };
    const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGKILL, false},
                          {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.named ? " named" : " unnamed"));
        const std::filesystem::path run = dir / ("run" + std::to_string(round++));
        std::filesystem::create_directory(run);
        const std::filesystem::path out = run / "out.csv";
        writeFile(out, "old\n");
        // Pieces of 64 KiB from the spool's file: one write each.
        Spool text(4096);
        text.append(whole);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            io_faults::reset();
            if (c.named) io_faults::failCall(SystemCall::Open, 1, EOPNOTSUPP);
            signalToSend = c.signal;
            io_faults::beforeCall(SystemCall::Write, 3, sendSignal);
            (void)replaceFile(out.string(), text);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(namesIn(run), std::set<std::string>{"out.csv"});
        // Unnamed, the write ends where the signal came; named, the signal
        // waits until the new file is in place.
        const bool held = c.named || !unnamedFiles;
        EXPECT_EQ(readFile(out), held ? whole : "old\n");
    }
}

} // namespace
} // namespace tolvane
