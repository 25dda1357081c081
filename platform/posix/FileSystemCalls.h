// The POSIX half of the file access: the system calls it makes, which
// tests may replace. On Windows the output file uses Win32's own calls.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

namespace porumeka {

// The file system calls that writing a file makes, so that tests can make
// each of them fail. They keep the POSIX meaning and report through errno,
// but for fallocate, which returns its error as posix_fallocate does.
struct TFileSystemCalls {
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    int (*fstat)(int fd, struct stat* st);
    int (*fstatat)(int folder, const char* path, struct stat* st, int flags);
    ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*flock)(int fd, int operation);
    int (*fallocate)(int fd, off_t offset, off_t length);
    int (*fstatvfs)(int fd, struct statvfs* st);
    ssize_t (*pread)(int fd, void* data, std::size_t size, off_t offset);
    ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*unlinkat)(int folder, const char* path, int flags);
};

// The plain POSIX calls, which are in use unless a test replaced them.
const TFileSystemCalls& PosixFileSystemCalls();

// For tests only: the calls writing uses from now on. Returns the set it
// replaces, so that the test can put it back.
TFileSystemCalls SetFileSystemCallsForTesting(const TFileSystemCalls& calls);

} // namespace porumeka
