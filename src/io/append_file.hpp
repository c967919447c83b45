#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/types.h>

#include "model/failure.hpp"

namespace tolvane {

// A file only ever appended to, in whole texts: the report, the run log, a sweep's results. Every
// write opens the file for appending (creating it the first time if needed), appends one whole text
// with a single write, and closes it again, so that everything written so far is in the file while
// a run goes on and two runs appending to one file never interleave inside a text. Runs hold the
// file's advisory lock while they append, waiting for it as long as another process holds it. A
// write that fails part way (full disk, file-size limit) takes its partial text back, so the file
// always ends after a whole text. A failed open, write or close returns its Failure (exit status
// 1), whose one-line reason names the file.
//
// The file must stay the one the first write opened: when it has been moved,
// deleted, replaced or truncated since, nothing more is written (to it or to
// a new file of that name) and the write fails. A path that is no regular
// file is opened without waiting, so a FIFO that no process reads fails at
// once instead of blocking; such a file (FIFO, socket, device) is opened once
// and kept open for the whole run, so that its reader sees one stream.
//
// A file that one run alone may write (a run log, a sweep's results) is
// claimed first: claim() holds a second lock, on the file for the whole run,
// which another claim is refused at once. The texts' own lock is unaffected,
// so runs that share a report still take turns text by text.
class AppendFile {
  public:
    // `stopSignal`, when given, is watched while waiting for the lock: once it
    // is not 0 the wait is given up (see stopped()). `notices` receives the one
    // line said when the wait first lasts long; nullptr for silence.
    // `noun` names the file in error messages ("cannot write report '...'").
    explicit AppendFile(std::string path, const char* noun = "report",
                        const std::atomic<int>* stopSignal = nullptr, std::FILE* notices = stderr)
        : path_(std::move(path)), noun_(noun), stopSignal_(stopSignal), notices_(notices) {}

    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Appends one text.
    std::optional<Failure> append(const char* text, std::size_t length);

    // Opens the file (creating it when needed) and takes it for this run
    // alone until the object goes. Fails when it cannot be opened, or, with
    // busy() set, when another run has claimed it. On a file
    // system without such locks, or for a file that is no regular file, the
    // claim holds nothing but the open.
    std::optional<Failure> claim();
    bool busy() const { return busy_; }
    // Whether claim() created the file.
    bool created() const { return created_; }
    // The claimed file's size now, or -1.
    off_t claimedSize() const;
    // Waits, as an append does, for the lock every text is written under, and
    // holds it until releaseTextLock(): no writer (such as the writer child
    // of a killed run) is then part way through a text. Needs claim(). Fails
    // when a stop signal came first (stopped()) or the lock failed.
    std::optional<Failure> holdTextLock();
    void releaseTextLock();

    // Whether the last append failed because a stop signal came while it
    // waited for the lock: it wrote nothing, and its failure (exit status 128
    // plus the signal) is no fault of the file.
    bool stopped() const { return stopped_; }

  private:
    // Opens the file for one append and checks that it is the file of the
    // first open. Returns the descriptor, or -1 with `failure` set.
    int open(std::optional<Failure>& failure);
    // Takes the file's lock, waiting for another holder. False when a stop
    // came first. Where locks are not supported the text is written unlocked:
    // its single write is still placed at the end in one piece.
    bool lock(int fd, bool& locked);
    // Ends one append's use of `fd`: closes it, or unlocks a held one.
    void done(int fd) const;
    Failure fail(const char* what, int errorNumber) const;
    Failure fail(const char* what, const std::string& reason) const;
    // The failure of a file found shorter than this run left it.
    Failure truncated(off_t size) const;
    // The failure of a wait for the lock given up for a stop signal.
    Failure stoppedWaiting();

    std::string path_;
    const char* noun_;
    const std::atomic<int>* stopSignal_;
    std::FILE* notices_;
    bool stopped_ = false;
    bool lockWaitNoticed_ = false;
    // The file the first open found, and where this run's last text ended in
    // it (regular files only): a later open must find the same file, no
    // shorter.
    bool opened_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool regular_ = false;
    off_t end_ = 0;
    // Kept open for the run: a file that is no regular file, and the claim.
    int held_ = -1;
    int claim_ = -1;
    bool busy_ = false;
    bool created_ = false;
};

} // namespace tolvane
