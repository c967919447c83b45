#pragma once
// The system calls through which every file is opened, read, written, synced,
// renamed, truncated, removed, made as a folder, looked at and locked, with a
// seam for tests: any one call of a kind can be
// made to fail with a chosen errno (or preceded by a chosen action), as a full disk, a vanished
// folder or a lock that is refused would, so that a test can walk the failure over every call a run
// makes.

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace tolvane {

enum class SystemCall {
    Open,
    Read,
    Write,
    Fsync,
    Rename,
    Truncate,
    Unlink,
    Mkdir,
    Stat,
    Lock,
    COUNT
};

// The calls, as the system's own: each one counted, and the planned one failed
// with its errno (returning -1) instead of being made.
namespace io_call {
int open(const char* path, int flags, mode_t mode = 0);
// mkostemp(3), counted as an open.
int mkostemp(char* pattern, int flags);
ssize_t read(int fd, void* data, std::size_t size);
ssize_t pread(int fd, void* data, std::size_t size, off_t at);
ssize_t write(int fd, const void* data, std::size_t size);
int fsync(int fd);
int rename(const char* from, const char* to);
// linkat(2), which names a file, counted as a rename.
int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int truncate(const char* path, off_t length);
int ftruncate(int fd, off_t length);
int unlink(const char* path);
int mkdir(const char* path, mode_t mode);
// stat(2), lstat(2) and fstat(2), each counted as a stat.
int stat(const char* path, struct stat* status);
int lstat(const char* path, struct stat* status);
int fstat(int fd, struct stat* status);
// flock(2), and fcntl(2) with a struct flock (F_OFD_SETLK and the like).
int flock(int fd, int operation);
int fcntlLock(int fd, int command, void* lock);
} // namespace io_call

// The fault plan, for tests. Calls are counted from 1 per kind since the last
// reset; the n-th call of `call` fails with `errorNumber`, once. Not meant to
// be changed while calls are being made on other threads.
namespace io_faults {
void reset();
void failCall(SystemCall call, long n, int errorNumber);
// The n-th call of `call` runs `action` first, once: what another process
// might do to the file just before it.
void beforeCall(SystemCall call, long n, void (*action)());
long count(SystemCall call);
} // namespace io_faults

} // namespace tolvane
