/*
 * Counts each wrapped system call by kind and can make a chosen one fail. A wrapper asks failsNow
 * first: on true it returns -1 with the planned errno, else it passes its arguments on and hands
 * back the system's result. The io_faults functions write and read the same per-kind arrays, so a
 * plan acts on calls from anywhere in the process. A reset must come before the plan, since it
 * clears plans along with counts.
 */
#include "io/system_calls.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Serves as the array size because COUNT stands last in the enumeration.
constexpr auto KINDS = static_cast<std::size_t>(SystemCall::COUNT);

// Per kind: calls made, and the one to fail (0: none) with its errno. Atomic,
// as the report's threads and its writer child make calls; the child shares
// this memory.
std::atomic<long> made[KINDS];
std::atomic<long> planned[KINDS];
std::atomic<int> plannedError[KINDS];
std::atomic<long> interrupted[KINDS];
std::atomic<void (*)()> interruption[KINDS];

// Counts a call of `kind`; true when it is the one to fail, errno then set.
bool failsNow(SystemCall kind) {
    const auto k = static_cast<std::size_t>(kind);
    // fetch_add gives the count before this call, so the first call is number 1 and a plan of 0
    // matches none. No number comes twice until a reset: with EINTR planned for write 3, Spool's
    // retry is write 4 and goes through.
    const long n = made[k].fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == interrupted[k].load(std::memory_order_relaxed)) {
        void (*action)() = interruption[k].load(std::memory_order_relaxed);
        // Runs before errno is set below, so the action's own calls cannot overwrite the planned
        // error.
        if (action != nullptr) action();
    }
    if (n != planned[k].load(std::memory_order_relaxed)) return false;
    errno = plannedError[k].load(std::memory_order_relaxed);
    return true;
}

} // namespace

namespace io_call {

int open(const char* path, int flags, mode_t mode) {
    return failsNow(SystemCall::Open) ? -1 : ::open(path, flags, mode);
}

// Draws on open's count: if temporaryFile's unnamed open is call 1 and fails, this is call 2.
int mkostemp(char* pattern, int flags) {
    return failsNow(SystemCall::Open) ? -1 : ::mkostemp(pattern, flags);
}

ssize_t read(int fd, void* data, std::size_t size) {
    return failsNow(SystemCall::Read) ? -1 : ::read(fd, data, size);
}

ssize_t pread(int fd, void* data, std::size_t size, off_t at) {
    return failsNow(SystemCall::Read) ? -1 : ::pread(fd, data, size, at);
}

ssize_t write(int fd, const void* data, std::size_t size) {
    return failsNow(SystemCall::Write) ? -1 : ::write(fd, data, size);
}

int fsync(int fd) {
    return failsNow(SystemCall::Fsync) ? -1 : ::fsync(fd);
}

int rename(const char* from, const char* to) {
    return failsNow(SystemCall::Rename) ? -1 : ::rename(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    return failsNow(SystemCall::Rename) ? -1 : ::linkat(fromFolder, from, toFolder, to, flags);
}

int truncate(const char* path, off_t length) {
    return failsNow(SystemCall::Truncate) ? -1 : ::truncate(path, length);
}

int ftruncate(int fd, off_t length) {
    return failsNow(SystemCall::Truncate) ? -1 : ::ftruncate(fd, length);
}

int unlink(const char* path) {
    return failsNow(SystemCall::Unlink) ? -1 : ::unlink(path);
}

int mkdir(const char* path, mode_t mode) {
    return failsNow(SystemCall::Mkdir) ? -1 : ::mkdir(path, mode);
}

int stat(const char* path, struct stat* status) {
    return failsNow(SystemCall::Stat) ? -1 : ::stat(path, status);
}

int lstat(const char* path, struct stat* status) {
    return failsNow(SystemCall::Stat) ? -1 : ::lstat(path, status);
}

int fstat(int fd, struct stat* status) {
    return failsNow(SystemCall::Stat) ? -1 : ::fstat(fd, status);
}

int flock(int fd, int operation) {
    return failsNow(SystemCall::Lock) ? -1 : ::flock(fd, operation);
}

int fcntlLock(int fd, int command, void* lock) {
    return failsNow(SystemCall::Lock) ? -1 : ::fcntl(fd, command, lock);
}

} // namespace io_call

namespace io_faults {

void reset() {
    for (std::size_t k = 0; k < KINDS; ++k) {
        made[k].store(0);
        planned[k].store(0);
        plannedError[k].store(0);
        interrupted[k].store(0);
        interruption[k].store(nullptr);
    }
}

// `n` counts from the last reset, not from here: with 5 calls already made, 3 can no longer fire
// and 6 fails the next one. A second plan for the same kind replaces the first.
void failCall(SystemCall call, long n, int errorNumber) {
    const auto k = static_cast<std::size_t>(call);
    plannedError[k].store(errorNumber);
    planned[k].store(n);
}

void beforeCall(SystemCall call, long n, void (*action)()) {
    const auto k = static_cast<std::size_t>(call);
    interruption[k].store(action);
    interrupted[k].store(n);
}

// Includes the calls that were made to fail.
long count(SystemCall call) {
    return made[static_cast<std::size_t>(call)].load();
}

} // namespace io_faults

} // namespace tolvane
