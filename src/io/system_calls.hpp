#pragma once
// The system calls through which every output file is opened, written, synced,
// renamed and locked, with a seam for tests: any one call of a kind can be
// made to fail with a chosen errno (or preceded by a chosen action), as a full disk, a vanished
// folder or a lock that is refused would, so that a test can walk the failure over every call a run
// makes.

#include <cstddef>
#include <sys/types.h>

namespace tolvane {

enum class SystemCall { Open, Write, Fsync, Rename, Lock, COUNT };

// The calls, as the system's own: each one counted, and the planned one failed
// with its errno (returning -1) instead of being made.
namespace io_call {
int open(const char* path, int flags, mode_t mode = 0);
ssize_t write(int fd, const void* data, std::size_t size);
int fsync(int fd);
int rename(const char* from, const char* to);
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
