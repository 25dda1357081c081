#include "platform/system/FileIO.h"

#include "platform/system/Exception.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace porumeka {

namespace {

int PosixOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int PosixMkstemp(char* pattern)
{
    return ::mkostemp(pattern, O_CLOEXEC);
}

int PosixLstat(const char* path, struct stat* st)
{
    return ::lstat(path, st);
}

int PosixFstat(int fd, struct stat* st)
{
    return ::fstat(fd, st);
}

const TFileSystemCalls kPosixCalls = {
    PosixOpen, PosixMkstemp, ::fchmod, ::write,     ::close,     ::rename, ::unlink, PosixLstat,
    ::readlink, PosixFstat,  ::fchown, ::posix_fallocate, ::ftruncate, ::fsync,
};

TFileSystemCalls gCalls = kPosixCalls;

// The mode a newly created file gets from open(O_CREAT, 0666): mkstemp makes
// its file private, and the saved picture is an ordinary document.
mode_t NewFileMode()
{
    // The program has one thread, so reading the mask by setting it back
    // at once can't race with another thread creating a file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// `path` with the symbolic links it names followed, link after link, to
// the name of what the last one points to (which need not exist); `path`
// itself when it names no link. Throws EFCreateError(path) for a loop of
// links or one that can't be read.
std::string FollowLinks(const std::string& path)
{
    // As many links as the system itself follows in one path.
    constexpr int kMaxLinks = 40;
    std::string name = path;
    for (int links = 0;; ++links) {
        struct stat st;
        if (gCalls.lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        if (links == kMaxLinks)
            throw EFCreateError(path);
        std::string target(PATH_MAX, '\0');
        const ssize_t length = gCalls.readlink(name.c_str(), target.data(), target.size());
        if (length <= 0 || std::size_t(length) >= target.size())
            throw EFCreateError(path);
        target.resize(std::size_t(length));
        // A relative target is taken from the link's own folder.
        name = IsPathDelimiter(target[0]) ? target : FolderOf(name) + target;
    }
}

} // namespace

bool FileExists(const std::string& path)
{
    const std::string name = WithoutTrailingBlanksAndFullStops(path);
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

TInputFile::TInputFile(const std::string& fileName)
{
    int fd;
    do
        fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EFOpenError(fileName);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EFOpenError(fileName);
    }
    handle_ = fd;
    ordinary_ = S_ISREG(st.st_mode);
    size_ = ordinary_ && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

TInputFile::~TInputFile()
{
    // Reading has nothing to lose from a failing close.
    ::close(int(handle_));
}

std::size_t TInputFile::ReadSome(std::uint64_t, std::uint8_t* data, std::size_t size)
{
    // From where the last read ended: the reads at an offset don't move it.
    for (;;) {
        const ssize_t got = ::read(int(handle_), data, size);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            throw EReadError();
    }
}

std::size_t TInputFile::ReadAt(std::uint64_t offset, void* data, std::size_t size)
{
    return std::size_t(ReadRowsAt(offset, static_cast<std::uint8_t*>(data), size, 0, 1));
}

std::uint64_t TInputFile::ReadRowsAt(std::uint64_t offset, std::uint8_t* firstRow, std::size_t rowBytes,
                                     std::ptrdiff_t rowStep, std::size_t rowCount)
{
    const std::uint64_t total = std::uint64_t(rowBytes) * rowCount;
    constexpr int kRowsAtOnce = std::min(IOV_MAX, 1024);
    iovec parts[kRowsAtOnce];
    std::uint64_t done = 0;
    while (done < total) {
        // From byte `done`: the rest of its row, then whole rows.
        int count = 0;
        for (std::uint64_t at = done; at < total && count < kRowsAtOnce; ++count) {
            const std::size_t row = std::size_t(at / rowBytes);
            const std::size_t into = std::size_t(at % rowBytes);
            parts[count].iov_base = firstRow + std::ptrdiff_t(row) * rowStep + into;
            parts[count].iov_len = rowBytes - into;
            at += rowBytes - into;
        }
        const ssize_t n = ::preadv(int(handle_), parts, count, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError();
        if (n == 0)
            break;
        done += std::uint64_t(n);
    }
    return done;
}

const TFileSystemCalls& PosixFileSystemCalls()
{
    return kPosixCalls;
}

TFileSystemCalls SetFileSystemCallsForTesting(const TFileSystemCalls& calls)
{
    const TFileSystemCalls previous = gCalls;
    gCalls = calls;
    return previous;
}

TOutputFile::TOutputFile(const std::string& path) : path_(path), target_(FollowLinks(path))
{
    // An existing file must take writing (a read-only file, one on a
    // read-only mount or being executed is neither replaced nor rewritten),
    // and a name the file system refuses (too long, a folder, a file as a
    // folder) is refused now rather than after the whole picture has been
    // encoded. O_NONBLOCK keeps a named pipe from stopping the program;
    // without O_TRUNC the probe changes nothing.
    const int probe = gCalls.open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (probe < 0 && errno != ENOENT)
        throw EFCreateError(path);
    // What is replaced: an existing regular file. Anything else that takes
    // writing under the name (a device, a pipe) is replaced by a new file.
    struct stat old {};
    bool replacing = false;
    if (probe >= 0) {
        if (gCalls.fstat(probe, &old) != 0) {
            gCalls.close(probe);
            throw EFCreateError(path);
        }
        replacing = S_ISREG(old.st_mode);
        if (replacing && old.st_nlink > 1) {
            // A new file would split the links: the other names would keep
            // the old bytes.
            fd_ = probe;
            inPlace_ = true;
            return;
        }
    }

    // A short fixed name, so that a name near the file system's length
    // limit still leaves room for the temporary one.
    std::string pattern = FolderOf(target_) + ".porumeka-XXXXXX";
    fd_ = gCalls.mkstemp(&pattern[0]);
    if (fd_ < 0) {
        // A folder the user may not add names to still lets the user's
        // writable file be rewritten.
        if (replacing && (errno == EACCES || errno == EPERM)) {
            fd_ = probe;
            inPlace_ = true;
            return;
        }
        if (probe >= 0)
            gCalls.close(probe);
        throw EFCreateError(path);
    }
    tempPath_ = pattern;
    // The owner first: a change of owner clears the set-id bits of a mode.
    // Where the user may not give the new file the old one's owner and group
    // (a file of someone else's the user may write), the file is rewritten
    // in place instead, so that it keeps them.
    if (replacing && gCalls.fchown(fd_, old.st_uid, old.st_gid) != 0) {
        Discard();
        fd_ = probe;
        inPlace_ = true;
        return;
    }
    if (probe >= 0)
        gCalls.close(probe);
    if (gCalls.fchmod(fd_, replacing ? old.st_mode & 07777 : NewFileMode()) != 0) {
        Discard();
        throw EFCreateError(path);
    }
}

TOutputFile::~TOutputFile()
{
    if (!committed_)
        Discard();
}

void TOutputFile::Discard() noexcept
{
    if (fd_ >= 0) {
        gCalls.close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        gCalls.unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool TOutputFile::Write(const void* data, std::size_t size) noexcept
{
    if (fd_ < 0)
        return false;
    if (inPlace_ && size > 0) {
        // Room for every byte before the first old one is overwritten. A
        // file system that can't reserve room is written all the same (on
        // one, glibc's stand-in reads the file, which a write-only
        // descriptor refuses with EBADF).
        struct stat before {};
        const bool sized = gCalls.fstat(fd_, &before) == 0;
        const int error = gCalls.fallocate(fd_, 0, off_t(size));
        if (error != 0 && error != EOPNOTSUPP && error != ENOSYS && error != EINVAL && error != EBADF) {
            // A reservation that failed part way may have lengthened the
            // file; the old bytes themselves are untouched.
            struct stat after {};
            if (sized && gCalls.fstat(fd_, &after) == 0 && after.st_size != before.st_size)
                gCalls.ftruncate(fd_, before.st_size);
            return false;
        }
    }
    // In pieces of at most 64 KiB, each one written whole.
    constexpr std::size_t kPiece = 64 * 1024;
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = gCalls.write(fd_, next, std::min(size, kPiece));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would repeat forever.
        if (written <= 0)
            return false;
        next += written;
        size -= std::size_t(written);
        length_ += written;
    }
    return true;
}

bool TOutputFile::Close() noexcept
{
    if (fd_ < 0)
        return false;
    // A file rewritten in place loses what lay past the new end. The bytes
    // reach the disk before a new file takes the name, so that a crash
    // leaves the old file or the new one, never an empty one.
    bool ok = !inPlace_ || gCalls.ftruncate(fd_, length_) == 0;
    ok = ok && gCalls.fsync(fd_) == 0;
    // The descriptor is gone whatever close reports, so it is never retried.
    const int result = gCalls.close(fd_);
    fd_ = -1;
    return ok && result == 0;
}

void TOutputFile::Commit()
{
    if (fd_ >= 0 || (!inPlace_ && (tempPath_.empty() || gCalls.rename(tempPath_.c_str(), target_.c_str()) != 0))) {
        Discard();
        throw EFCreateError(path_);
    }
    tempPath_.clear();
    committed_ = true;
}

} // namespace porumeka
