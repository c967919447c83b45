// Output that stops fitting part way through a run: the run ends with exit
// status 1 and one line on stderr that says which file and why, and the report
// keeps its earlier content plus whole texts only, as many as fitted: a text
// that did not fit is taken back. (Reports that cannot be opened at all are
// among the command-line process tests.)
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace tolvane_test;

const std::vector<std::string> RUN = {"--seed", "5", "--attempts", "1000"};

std::string message(const std::string& path, int error) {
    return "tolvane: cannot write report '" + path + "': " + std::strerror(error) + "\n";
}

// What a file holds before the run under test appends to it: a complete
// report of another run.
std::string earlierReport(const TempFolder& folder) {
    const std::string path = folder.file("earlier.txt");
    EXPECT_TRUE(runTolvane({"--seed", "9", "--attempts", "300", "--report", path},
                           folder.file("stderr-earlier.txt"))
                    .exitedWith(0));
    return readFile(path);
}

// The report of the run under test when nothing stops it.
std::string completeReport(const TempFolder& folder) {
    const std::string path = folder.file("complete.txt");
    EXPECT_TRUE(
        runTolvane(runArguments(RUN, path), folder.file("stderr-complete.txt")).exitedWith(0));
    return readFile(path);
}

// The longest part of `report` that ends at a text boundary and has at most
// `room` bytes: what a run leaves when its file can grow by `room` bytes.
std::string wholeTextsWithin(const std::string& report, std::size_t room) {
    std::size_t length = 0;
    for (std::size_t end : parseWholeReport(report).boundaries())
        if (end <= room) length = end;
    return report.substr(0, length);
}

// Help and version text go to stdout; a full device there is reported too.
TEST(ReportFailureTest, HelpOrVersionToAFullDeviceEndsWithStatus1) {
    TempFolder folder;
    const std::string err = folder.file("stderr.txt");
    auto stdoutToFullDevice = [] {
        const int full = ::open("/dev/full", O_WRONLY);
        return full >= 0 && ::dup2(full, STDOUT_FILENO) >= 0;
    };
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        EXPECT_TRUE(runTolvane({option}, err, stdoutToFullDevice).exitedWith(1));
        EXPECT_EQ(readFile(err), "tolvane: cannot write to standard output: " +
                                     std::string(std::strerror(ENOSPC)) + "\n");
    }
}

// RLIMIT_FSIZE stops a write at the limit; the next write fails with EFBIG
// (and SIGXFSZ, which the program ignores so that it can say what happened).
TEST(ReportFailureTest, FileSizeLimitKeepsEarlierContentAndWholeTextsOnly) {
    TempFolder folder;
    const std::string earlier = earlierReport(folder);
    const std::string complete = completeReport(folder);
    const std::vector<std::size_t> ends = parseWholeReport(complete).boundaries();
    ASSERT_GT(ends.size(), 10u);
    const std::size_t middle = ends[ends.size() / 2];

    struct Case {
        const char* name;
        long room; // bytes the file may grow by; negative: already over the limit
    };
    const Case cases[] = {
        {"already over the limit", -100},
        {"at the limit", 0},
        {"header cut after one byte", 1},
        {"exactly the header", static_cast<long>(ends[1])},
        {"separator cut after one byte", static_cast<long>(ends[1]) + 1},
        {"an entry cut in its middle", static_cast<long>(middle) + 200},
        {"the header and the first entries", 3000},
        {"exactly up to an entry", static_cast<long>(middle)},
        {"last separator cut", static_cast<long>(complete.size()) - 1},
        {"exactly the whole report", static_cast<long>(complete.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = folder.file("limited.txt");
        const std::string err = folder.file("stderr.txt");
        writeFile(report, earlier);
        const auto limit = static_cast<rlim_t>(static_cast<long>(earlier.size()) + c.room);
        const ChildEnd end = runTolvane(runArguments(RUN, report), err, limitFileSize(limit));

        const std::string left = readFile(report);
        if (c.room >= static_cast<long>(complete.size())) {
            EXPECT_TRUE(end.exitedWith(0)) << readFile(err);
            EXPECT_TRUE(left == earlier + complete);
            continue;
        }
        EXPECT_TRUE(end.exitedWith(1)) << "exit " << end.exitCode << ", signal " << end.signal;
        EXPECT_EQ(readFile(err), message(report, EFBIG));
        const std::string kept =
            c.room < 0 ? "" : wholeTextsWithin(complete, static_cast<std::size_t>(c.room));
        EXPECT_EQ(left.size(), earlier.size() + kept.size());
        EXPECT_TRUE(left == earlier + kept)
            << "the file is not its earlier content and whole texts";
    }
}

// A tmpfs of `bytes` mounted at `path` for as long as the object lives.
class TmpfsMount {
  public:
    TmpfsMount(const std::string& path, std::size_t bytes) : path_(path) {
        ::mkdir(path.c_str(), 0755);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) reason_ = std::strerror(errno);
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string reason_;
};

TEST(ReportFailureTest, FilesystemFilledUpMidRunKeepsEarlierContentAndWholeTextsOnly) {
    TempFolder folder;
    const std::string earlier = earlierReport(folder);
    const std::string complete = completeReport(folder);
    // Room for the earlier report and about half of this run's.
    TmpfsMount disk(folder.file("disk"), earlier.size() + complete.size() / 2);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.reason();

    const std::string report = folder.file("disk/Simular.txt");
    const std::string err = folder.file("stderr.txt");
    writeFile(report, earlier);
    struct statvfs space {};
    ASSERT_EQ(::statvfs(report.c_str(), &space), 0);
    const std::size_t capacity = space.f_blocks * space.f_frsize;
    ASSERT_LT(capacity, earlier.size() + complete.size());

    const ChildEnd end = runTolvane(runArguments(RUN, report), err);
    EXPECT_TRUE(end.exitedWith(1)) << "exit " << end.exitCode << ", signal " << end.signal;
    EXPECT_EQ(readFile(err), message(report, ENOSPC));
    const std::string left = readFile(report);
    const std::string kept = wholeTextsWithin(complete, capacity - earlier.size());
    EXPECT_GT(kept.size(), 0u) << "the disk filled up before the run began";
    EXPECT_EQ(left.size(), earlier.size() + kept.size());
    EXPECT_TRUE(left == earlier + kept) << "the file is not its earlier content and whole texts";
}

} // namespace
