// Files: every access the program makes to them. The readers read through
// TInputFile, whole or in parts; the save writes whole through TOutputFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace porumeka {

// The largest file ReadWhole takes in. A picture may not exceed 1 GiB in
// its 24-bit form; its file (a 32-bit BMP of that size, say) stays below
// this, and a device or endless stream named like a picture is stopped here
// instead of filling the memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(2) << 30;

// Whether a file (not a folder) exists at `path`. Trailing blanks and full
// stops are removed first, as on file systems that ignore them.
bool FileExists(const std::string& path);

// A file opened for reading only, closed when the object goes.
class TInputFile {
public:
    // Throws EFOpenError(fileName) when the file can't be opened or is a
    // folder.
    explicit TInputFile(const std::string& fileName);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // Whether it is an ordinary file, whose size is known; devices, pipes
    // and the like are not, and may be read whole only.
    bool IsOrdinary() const { return ordinary_; }
    // The size an ordinary file had when it was opened; 0 for any other.
    std::uint64_t Size() const { return size_; }

    // The whole content, read until its end (files that report a size of
    // zero or grow while read included). Reads from the start and may be
    // called once; the reads at an offset don't move where it starts.
    // Throws EReadError when reading fails part way, EOutOfMemory past
    // kMaxFileBytes.
    std::vector<std::uint8_t> ReadWhole();

    // Reads up to `size` bytes at `offset` into `data` and returns how many
    // it read: fewer only where the file ends. Ordinary files only. Throws
    // EReadError when reading fails.
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size);

    // Reads the bytes from `offset` on into `rowCount` rows of `rowBytes`
    // bytes each, the first at `firstRow` and each next one `rowStep` bytes
    // after the one before (a negative step fills rows upwards), many rows
    // in one system call. Returns the bytes it read: fewer only where the
    // file ends, the rows it doesn't reach left as they were. Ordinary files
    // only. Throws EReadError when reading fails.
    std::uint64_t ReadRowsAt(std::uint64_t offset, std::uint8_t* firstRow, std::size_t rowBytes,
                             std::ptrdiff_t rowStep, std::size_t rowCount);

private:
    std::intptr_t handle_; // the system's handle of the open file
    bool ordinary_ = false;
    std::uint64_t size_ = 0;
};

// The whole content of `fileName`: TInputFile(fileName).ReadWhole(), with
// the errors of both.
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
