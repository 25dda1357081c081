// Files: every access the program makes to them. The readers read through
// TInputFile, whole or in parts; the save writes whole through TOutputFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace porumeka {

// The largest file ReadWhole takes in. A picture may not exceed 1 GiB in
// its 24-bit form; its file (a 32-bit BMP of that size, say) stays below
// this, and a device or endless stream named like a picture is stopped here
// instead of filling the memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(2) << 30;

// Whether a file (not a folder) exists at `path`. Trailing blanks and full
// stops are removed first, as on file systems that ignore them (Windows,
// which ignores them itself, is asked with the path as it is).
bool FileExists(const std::string& path);

// Whether `a` and `b` both name one existing file, links followed: the same
// name, a link to it, or a second name (hard link) of it.
bool SameFile(const std::string& a, const std::string& b);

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
    // Each system's own: reads up to `size` of the content's bytes from
    // byte `from` on into `data`, which ReadWhole asks for in order from the
    // start, and returns how many it read, 0 only at the end. Throws
    // EReadError when reading fails.
    std::size_t ReadSome(std::uint64_t from, std::uint8_t* data, std::size_t size);

    std::intptr_t handle_; // the system's handle of the open file
    bool ordinary_ = false;
    std::uint64_t size_ = 0;
};

// The whole content of `fileName`: TInputFile(fileName).ReadWhole(), with
// the errors of both.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName);

// The largest file rewritten in place whose earlier bytes are kept in memory
// while it is written, to be put back should writing fail.
constexpr std::uint64_t kMaxRestoredBytes = std::uint64_t(64) << 20;

// A file being written under `path`, replacing an existing file of that
// name the way careful editors do, so that the replaced file keeps what the
// user had given it, and so that no one else can turn the save against its
// user. The system resolves every name; the rules on top of its own:
// - a symbolic link is followed (the system follows any further links) and
//   its target is written; the link itself stays;
// - in a shared folder (one that every user may write, or a sticky one
//   that its group may write, as /tmp), a link is followed only when it is
//   the user's own; an existing file there that is not the user's is never
//   written nor replaced; and a file with other hard links (which someone
//   else may have made) is replaced under this name alone;
// - only an ordinary file is replaced: a folder, a device or a pipe by the
//   name is refused;
// - elsewhere, an existing file with other hard links, or in a folder that
//   can't take a new name, or whose owner and group a new file could not be
//   given, is rewritten in place: the same file, its links, owner, group
//   and mode kept;
// - otherwise the bytes go to a new file beside it, which has no name until
//   it is complete where the file system allows (and is one of our hidden
//   ".porumeka-" temporaries elsewhere), is given the existing file's mode,
//   owner and group, and takes the name only when Commit() is called after
//   every byte has been written and synced.
// A new file's mode is 0666 less the umask, and no wider than the read and
// write permissions of `modeOf`, when given (the picture a copy is made
// of), but for the owner's right to write: a copy of a private picture is
// as private as the picture.
//
// Until Commit(), and whenever a step fails, an existing file stays exactly
// as it was; a file rewritten in place that fails after its first byte was
// written gets its earlier bytes back (where it could be read and is at
// most kMaxRestoredBytes). A file rewritten in place has its room reserved
// before its first byte is overwritten, so that a full disk leaves it
// untouched; where the file system can reserve none, the free room is
// checked instead, and where it can't be known the save is refused. Our
// temporaries that a killed save left in the folder are removed by the next
// save there.
//
// Windows has no sticky folders: there a file or link of another user's is
// refused in any folder of a local volume that keeps owners, a link to
// nothing is refused, nothing is rewritten in place, and a new file takes
// the access rights of `modeOf` where they differ from its folder's.
class TOutputFile {
public:
    // Throws EFCreateError(path) when the file can't be made: the folder is
    // missing or not writable, the name is invalid or names a folder, or a
    // file of that name exists that may not be written.
    explicit TOutputFile(const std::string& path, const std::string& modeOf = std::string());
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Writes the file's whole content, all `size` bytes, going on after
    // partial writes; called once. False when the file system takes no more
    // (a full disk, a write error).
    bool Write(const void* data, std::size_t size) noexcept;

    // Cuts a file rewritten in place to the length written and syncs the
    // file; false when either reports an error, since then the bytes may not
    // all have reached the disk.
    bool Close() noexcept;

    // Puts the closed file in place of `path`, replacing an existing file.
    // Throws EFCreateError(path) when the file system refuses.
    void Commit();

    const std::string& Path() const { return path_; }

private:
    struct TState; // each system's own
    std::string path_;
    std::unique_ptr<TState> state_;
};

} // namespace porumeka
