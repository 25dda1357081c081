// Files: read whole for the readers, written whole for the save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace porumeka {

// The largest file ReadWholeFile takes in. A picture may not exceed 1 GiB in
// its 24-bit form; its file (a 32-bit BMP of that size, say) stays below
// this, and a device or endless stream named like a picture is stopped here
// instead of filling the memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(2) << 30;

// The whole content of `fileName`, opened for reading only and read until its
// end (files that report a size of zero or grow while read included). Throws
// EFOpenError(fileName) when it can't be opened or is a folder, EReadError
// when reading fails part way, EOutOfMemory past kMaxFileBytes.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName);

// The file system calls that writing a file makes, so that tests can make
// each of them fail. They keep the POSIX meaning and report through errno.
struct FileSystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*mkstemp)(char* pattern); // the descriptor is close-on-exec
    int (*fchmod)(int fd, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
};

// The plain POSIX calls, which are in use unless a test replaced them.
const FileSystemCalls& PosixFileSystemCalls();

// For tests only: the calls writing uses from now on. Returns the set it
// replaces, so that the test can put it back.
FileSystemCalls SetFileSystemCallsForTesting(const FileSystemCalls& calls);

// A file being written under `path`. The bytes go to a temporary file in the
// same folder, which takes the name `path` only when Commit() is called after
// every byte has been written and the file closed; until then, and whenever a
// step fails, a file already called `path` stays exactly as it was. A file
// that is never committed is removed when the object goes.
class TOutputFile {
public:
    // Throws EFCreateError(path) when the file can't be made: the folder is
    // missing or not writable, the name is invalid or names a folder, or a
    // file of that name exists that may not be written.
    explicit TOutputFile(const std::string& path);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Writes all `size` bytes, going on after partial writes; false when the
    // file system takes no more (a full disk, a write error).
    bool Write(const void* data, std::size_t size) noexcept;

    // Closes the temporary file; false when closing reports an error, since
    // then the bytes may not all have reached the file.
    bool Close() noexcept;

    // Puts the closed file in place of `path`, replacing an existing file.
    // Throws EFCreateError(path) when the file system refuses.
    void Commit();

    const std::string& Path() const { return path_; }

private:
    void Discard() noexcept;

    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace porumeka
