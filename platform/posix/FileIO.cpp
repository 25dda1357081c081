#include "platform/system/FileIO.h"
#include "platform/posix/FileSystemCalls.h"

#include "platform/system/Exception.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace porumeka {

namespace {

int PosixOpenat(int folder, const char* path, int flags, mode_t mode)
{
    return ::openat(folder, path, flags, mode);
}

int PosixFstat(int fd, struct stat* st)
{
    return ::fstat(fd, st);
}

int PosixFstatat(int folder, const char* path, struct stat* st, int flags)
{
    return ::fstatat(folder, path, st, flags);
}

int PosixFstatvfs(int fd, struct statvfs* st)
{
    return ::fstatvfs(fd, st);
}

const TFileSystemCalls kPosixCalls = {
    PosixOpenat,      PosixFstat, PosixFstatat, ::readlink,   ::fchown, ::fchmod, ::flock,  ::posix_fallocate,
    PosixFstatvfs,    ::pread,    ::pwrite,     ::ftruncate,  ::fsync,  ::close,  ::linkat, ::renameat,
    ::unlinkat,
};

TFileSystemCalls gCalls = kPosixCalls;

// A descriptor owned by one object, closed when it goes.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int fd) : fd_(fd) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset() noexcept
    {
        if (fd_ >= 0)
            gCalls.close(fd_);
        fd_ = -1;
    }
    // Closes it, reporting what closing reports.
    bool Close() noexcept { return gCalls.close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_ = -1;
};

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder where others may put names of their own: one that every user
// may write, or a sticky one its group may write. There a name may have
// been made by someone else to catch a save: the rules of the system's
// fs.protected_symlinks and fs.protected_regular, which cover such folders,
// hold here whatever the system is set to.
bool IsShared(const struct stat& folder)
{
    return (folder.st_mode & S_IWOTH) != 0 || ((folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWGRP) != 0);
}

// The mode a new file gets: that of open(O_CREAT, 0666), bounded by the
// read and write permissions of `modeOf` when it names a file, but for the
// owner's right to write, which the next save needs to replace the file.
mode_t NewFileMode(const std::string& modeOf)
{
    // The program has one thread, so reading the mask by setting it back
    // at once can't race with another thread creating a file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat source {};
    if (!modeOf.empty() && ::stat(modeOf.c_str(), &source) == 0)
        mode &= (source.st_mode & 0666) | S_IWUSR;
    return mode;
}

// Our temporaries: ".porumeka-" and six letters or digits, a short fixed
// name, so that a name near the file system's length limit still leaves
// room for it.
constexpr char kTemporaryPrefix[] = ".porumeka-";
constexpr std::size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr std::size_t kTemporaryRandomLength = 6;
constexpr char kTemporaryLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string TemporaryName()
{
    unsigned char random[kTemporaryRandomLength] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random)) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t seed = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(now.tv_sec) << 20) ^ std::uint64_t(::getpid());
        for (unsigned char& byte : random) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name = kTemporaryPrefix;
    for (const unsigned char byte : random)
        name += kTemporaryLetters[byte % (sizeof kTemporaryLetters - 1)];
    return name;
}

bool IsTemporaryName(const char* name)
{
    const std::string_view text(name);
    return text.size() == kTemporaryPrefixLength + kTemporaryRandomLength &&
           text.substr(0, kTemporaryPrefixLength) == kTemporaryPrefix &&
           text.find_first_not_of(kTemporaryLetters, kTemporaryPrefixLength) == std::string_view::npos;
}

// Removes from `folder` what saves of the user's that were killed before
// their end left there: temporaries of ours by name, the user's, of one
// name only, and held by no save now. A save holds a lock on its temporary
// from before the temporary has a name; where the file system has no locks,
// one a day old is taken for left behind.
void RemoveStaleTemporaries(int folder, uid_t user) noexcept
{
    const int listing = gCalls.openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (listing < 0)
        return;
    DIR* const entries = ::fdopendir(listing);
    if (entries == nullptr) {
        gCalls.close(listing);
        return;
    }
    const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    while (const dirent* entry = ::readdir(entries)) {
        struct stat named {};
        if (!IsTemporaryName(entry->d_name) ||
            gCalls.fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != user || named.st_nlink != 1)
            continue;
        TDescriptor file(
            gCalls.openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        struct stat opened {};
        if (!file || gCalls.fstat(file.Get(), &opened) != 0 || !SameInode(opened, named))
            continue;
        if (gCalls.flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || opened.st_mtime > dayAgo))
            continue;
        struct stat now {};
        if (gCalls.fstatat(folder, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(now, opened))
            gCalls.unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// Opens the folder `path` names, following no link on the way: the system's
// own record of where a file is holds none, so one found there now was put
// there since.
int OpenFolderWithoutLinks(const std::string& path)
{
    open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    // Systems before Linux 5.6, and sandboxes that don't know the call, have
    // only the plain open; the file's identity is checked after it anyway.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return int(fd);
    return gCalls.openat(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
}

// The folder and the name there of the file `fd` is open on, from the
// system's own record of it; false when that can't be had, or no longer
// names that very file (it was moved or removed since).
bool Locate(int fd, TDescriptor& folder, std::string& name)
{
    struct stat file {};
    if (gCalls.fstat(fd, &file) != 0)
        return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = gCalls.readlink(self.c_str(), path.data(), path.size());
    if (length <= 0 || std::size_t(length) >= path.size() || path[0] != '/')
        return false;
    path.resize(std::size_t(length));
    const std::size_t slash = path.rfind('/');
    if (slash + 1 == path.size())
        return false;
    TDescriptor parent(OpenFolderWithoutLinks(slash == 0 ? "/" : path.substr(0, slash)));
    struct stat there {};
    if (!parent || gCalls.fstatat(parent.Get(), path.c_str() + slash + 1, &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameInode(there, file))
        return false;
    folder = std::move(parent);
    name = path.substr(slash + 1);
    return true;
}

// The file `existing` by `name` in `folder`, opened for writing, and for
// reading too where the user may read it: then the earlier bytes can be put
// back, and glibc's stand-in for reserving room, which reads the file, can
// work. Closed (not valid) when it can't be written.
TDescriptor OpenToRewrite(int folder, const std::string& name, const struct stat& existing, bool& readable)
{
    // Nothing is cut or made; a link put by the name since is not followed.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    readable = true;
    TDescriptor fd(gCalls.openat(folder, name.c_str(), O_RDWR | kFlags, 0));
    if (!fd && errno == EACCES) {
        readable = false;
        fd = TDescriptor(gCalls.openat(folder, name.c_str(), O_WRONLY | kFlags, 0));
    }
    struct stat opened {};
    if (fd && (gCalls.fstat(fd.Get(), &opened) != 0 || !SameInode(opened, existing)))
        fd.Reset();
    return fd;
}

// Writes all `size` bytes at `offset` on, going on after partial writes.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, off_t offset) noexcept
{
    // Pieces a write takes whole on every system.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    while (size > 0) {
        const ssize_t written = gCalls.pwrite(fd, data, std::min(size, kPiece), offset);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would repeat forever.
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
        offset += written;
    }
    return true;
}

bool ReadAll(int fd, std::vector<std::uint8_t>& bytes) noexcept
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = gCalls.pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

// Whether the file system has room for the blocks `size` bytes from the
// start of `file` may take, where none can be reserved: counted from its
// free blocks, generously. Not a reservation, but a disk that is full or
// nearly so is found before the first byte is overwritten.
bool EnoughFreeRoom(int fd, const struct stat& file, std::size_t size) noexcept
{
    struct statvfs room {};
    if (gCalls.fstatvfs(fd, &room) != 0 || room.f_frsize == 0)
        return false;
    const std::uint64_t block = room.f_frsize;
    const std::uint64_t needed = (std::uint64_t(size) + block - 1) / block;
    // A file with holes may lack blocks anywhere in it.
    const std::uint64_t allocated = std::uint64_t(file.st_blocks) * 512;
    const std::uint64_t held = allocated >= std::uint64_t(file.st_size) ? allocated / block : 0;
    if (needed <= held)
        return true;
    const std::uint64_t extra = needed - held;
    // The blocks that map the new ones, on file systems that need such.
    const std::uint64_t margin = extra / 64 + 16;
    return room.f_bavail >= extra + margin;
}

// Reserves room for `size` bytes from the start of the file `fd`, whose
// state before is `before`, without changing any of its bytes.
bool ReserveRoom(int fd, const struct stat& before, std::size_t size) noexcept
{
    if (size == 0)
        return true;
    const int error = gCalls.fallocate(fd, 0, off_t(size));
    if (error == 0)
        return true;
    // No room can be reserved on this file system (where glibc's stand-in
    // can't read, it reports EBADF): its free room is counted instead.
    if (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == EBADF)
        return EnoughFreeRoom(fd, before, size);
    // A reservation that failed part way may have lengthened the file; the
    // old bytes themselves are untouched.
    struct stat after {};
    if (gCalls.fstat(fd, &after) == 0 && after.st_size != before.st_size)
        gCalls.ftruncate(fd, before.st_size);
    return false;
}

// Gives the unnamed file `fd` the name `name` in `folder`; fails with EEXIST
// when the name is taken.
int LinkUnnamed(int fd, int folder, const char* name) noexcept
{
    if (gCalls.linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
        return 0;
    // Linking by the descriptor alone needs a privilege before Linux 6.10;
    // its name in /proc needs none.
    if (errno != ENOENT && errno != EPERM)
        return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return gCalls.linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW);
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
struct TOutputFile::TState {
    TDescriptor folder; // the folder the file is in, as the system found it
    std::string name;   // its name there
    TDescriptor file;   // the file written: the existing one, or the new one
    std::string temporaryName; // a name of ours the new file has in the folder
    bool replacing = false;    // an existing file has the name
    struct stat earlier {};    // that file, as it was
    bool inPlace = false;
    bool readable = false; // in place: the file could be opened for reading too
    bool touched = false;  // in place: its bytes may have been changed
    bool restorable = false;
    std::vector<std::uint8_t> earlierBytes; // in place: to be put back
    off_t length = 0;
    bool failed = false;
    bool closed = false;
    bool committed = false;

    // Makes the new file in the folder, without a name where the file
    // system allows. False with errno set when the folder takes none.
    bool MakeNewFile() noexcept;
    bool WriteInPlace(const std::uint8_t* data, std::size_t size) noexcept;
    bool FinishInPlace() noexcept;
    void Restore() noexcept;
    bool Publish() noexcept;
    void Discard() noexcept;
};

bool TOutputFile::TState::MakeNewFile() noexcept
{
    const int unnamed = gCalls.openat(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        file = TDescriptor(unnamed);
        // Held from before it can have a name, so that no other save takes
        // it for one a killed save left.
        gCalls.flock(unnamed, LOCK_EX);
        return true;
    }
    // EISDIR from systems before O_TMPFILE, EOPNOTSUPP from file systems
    // without it: a named temporary instead.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = TemporaryName();
        TDescriptor made(gCalls.openat(folder.Get(), temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (!made) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Another save may have taken it for a stale one in the moment
        // before it was held: then it has lost its name, and another is made.
        struct stat st {};
        if (gCalls.flock(made.Get(), LOCK_EX) == 0 && (gCalls.fstat(made.Get(), &st) != 0 || st.st_nlink == 0))
            continue;
        file = std::move(made);
        temporaryName = temporary;
        return true;
    }
    errno = EEXIST;
    return false;
}

TOutputFile::TOutputFile(const std::string& path, const std::string& modeOf)
    : path_(path), state_(std::make_unique<TState>())
{
    TState& s = *state_;
    const auto refuse = [&path] { return EFCreateError(path); };
    const std::string folderPath = FolderOf(path);
    const std::string name = path.substr(folderPath.size());
    // The file is opened by its folder and name, but is to be found by its
    // path, which the system takes up to PATH_MAX bytes long.
    if (name.empty() || name == "." || name == ".." || path.size() >= PATH_MAX)
        throw refuse();
    TDescriptor folder(
        gCalls.openat(AT_FDCWD, folderPath.empty() ? "." : folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    struct stat folderStat {};
    if (!folder || gCalls.fstat(folder.Get(), &folderStat) != 0)
        throw refuse();
    const uid_t user = ::geteuid();

    // What has the name now, the name itself not followed.
    TDescriptor existing(gCalls.openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!existing && errno != ENOENT)
        throw refuse();
    struct stat entry {};
    if (existing && gCalls.fstat(existing.Get(), &entry) != 0)
        throw refuse();
    if (existing && S_ISLNK(entry.st_mode)) {
        // In a shared folder a link of anyone else's may be a trap, even
        // one of the folder's owner (whom fs.protected_symlinks trusts): it
        // could lead the save over any file of the user's.
        if (IsShared(folderStat) && entry.st_uid != user)
            throw refuse();
        // The system follows the link, and any further ones, by its rules.
        existing = TDescriptor(gCalls.openat(folder.Get(), name.c_str(), O_PATH | O_CLOEXEC, 0));
        bool made = false;
        if (!existing) {
            if (errno != ENOENT)
                throw refuse();
            // A link to a missing file: the file is made where the system
            // takes the link to lead, only to learn that place; there the
            // new file takes its name once complete.
            existing = TDescriptor(gCalls.openat(folder.Get(), name.c_str(),
                                                 O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
            made = true;
        }
        if (!existing || !Locate(existing.Get(), folder, s.name) || gCalls.fstat(folder.Get(), &folderStat) != 0 ||
            gCalls.fstat(existing.Get(), &entry) != 0)
            throw refuse();
        if (made && S_ISREG(entry.st_mode) && entry.st_uid == user && entry.st_size == 0 && entry.st_nlink == 1) {
            struct stat there {};
            if (gCalls.fstatat(folder.Get(), s.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameInode(there, entry) && gCalls.unlinkat(folder.Get(), s.name.c_str(), 0) == 0)
                existing.Reset();
        }
    } else {
        s.name = name;
    }
    s.folder = std::move(folder);
    const bool shared = IsShared(folderStat);

    TDescriptor writable;
    if (existing) {
        // Only an ordinary file is replaced; in a shared folder, only the
        // user's own (an existing file of someone else's there may be bait).
        if (!S_ISREG(entry.st_mode) || (entry.st_uid != user && shared))
            throw refuse();
        // It must take writing: a read-only file, one on a read-only mount
        // or being executed is neither replaced nor rewritten.
        writable = OpenToRewrite(s.folder.Get(), s.name, entry, s.readable);
        if (!writable)
            throw refuse();
        s.replacing = true;
        s.earlier = entry;
    }
    const auto rewriteInPlace = [&s, &writable] {
        s.file = std::move(writable);
        s.inPlace = true;
    };
    // A new file would split the links: the other names would keep the old
    // bytes. In a shared folder, where another name may be someone else's
    // way in to the user's file, the links are split all the same.
    const bool linked = s.replacing && entry.st_nlink > 1;
    if (linked && !shared) {
        rewriteInPlace();
        return;
    }

    RemoveStaleTemporaries(s.folder.Get(), user);
    if (!s.MakeNewFile()) {
        // A folder the user may not add names to still lets the user's
        // writable file be rewritten.
        if (!s.replacing || linked || (errno != EACCES && errno != EPERM))
            throw refuse();
        rewriteInPlace();
        return;
    }
    // The owner first: a change of owner clears the set-id bits of a mode.
    // Where the user may not give the new file the old one's owner and group
    // (a file of someone else's the user may write), the file is rewritten
    // in place instead, so that it keeps them.
    if (s.replacing && gCalls.fchown(s.file.Get(), entry.st_uid, entry.st_gid) != 0) {
        s.Discard();
        if (linked)
            throw refuse();
        rewriteInPlace();
        return;
    }
    if (gCalls.fchmod(s.file.Get(), s.replacing ? entry.st_mode & 07777 : NewFileMode(modeOf)) != 0) {
        s.Discard();
        throw refuse();
    }
}

TOutputFile::~TOutputFile()
{
    if (!state_->committed)
        state_->Discard();
}

void TOutputFile::TState::Discard() noexcept
{
    if (inPlace && touched)
        Restore();
    // A file without a name goes with its descriptor.
    file.Reset();
    if (!temporaryName.empty()) {
        gCalls.unlinkat(folder.Get(), temporaryName.c_str(), 0);
        temporaryName.clear();
    }
}

bool TOutputFile::Write(const void* data, std::size_t size) noexcept
{
    TState& s = *state_;
    const auto bytes = static_cast<const std::uint8_t*>(data);
    const bool written = s.file && !s.failed &&
                         (s.inPlace ? s.WriteInPlace(bytes, size) : WriteAll(s.file.Get(), bytes, size, 0));
    s.length = off_t(size);
    s.failed = !written;
    return written;
}

bool TOutputFile::TState::WriteInPlace(const std::uint8_t* data, std::size_t size) noexcept
{
    struct stat before {};
    if (gCalls.fstat(file.Get(), &before) != 0)
        return false;
    earlier = before;
    // The earlier bytes, to be put back should writing fail. A file that
    // can't be read now is not written either.
    if (readable && std::uint64_t(before.st_size) <= kMaxRestoredBytes) {
        earlierBytes.resize(std::size_t(before.st_size));
        if (!ReadAll(file.Get(), earlierBytes))
            return false;
        restorable = true;
    }
    // Room for every byte before the first old one is overwritten.
    if (!ReserveRoom(file.Get(), before, size))
        return false;
    touched = true;
    if (!WriteAll(file.Get(), data, size, 0)) {
        Restore();
        return false;
    }
    return true;
}

bool TOutputFile::TState::FinishInPlace() noexcept
{
    // What lay past the new end goes. A crash from the last write to here
    // leaves the new picture whole, followed by the rest of the old file.
    struct stat now {};
    bool ok = gCalls.fstat(file.Get(), &now) == 0;
    ok = ok && (now.st_size == length || gCalls.ftruncate(file.Get(), length) == 0);
    ok = ok && gCalls.fsync(file.Get()) == 0;
    if (!ok)
        Restore();
    return ok;
}

void TOutputFile::TState::Restore() noexcept
{
    touched = false;
    if (!restorable || !WriteAll(file.Get(), earlierBytes.data(), earlierBytes.size(), 0))
        return;
    struct stat now {};
    if (gCalls.fstat(file.Get(), &now) == 0 && now.st_size != earlier.st_size)
        gCalls.ftruncate(file.Get(), earlier.st_size);
    gCalls.fsync(file.Get());
}

bool TOutputFile::Close() noexcept
{
    TState& s = *state_;
    if (!s.file || s.failed || s.closed)
        return false;
    bool ok;
    if (s.inPlace) {
        ok = s.FinishInPlace();
    } else {
        // The bytes reach the disk before the new file takes the name, so
        // that a crash leaves the old file or the new one, never an empty
        // one.
        ok = gCalls.fsync(s.file.Get()) == 0;
        // The new file stays open, and held, until it has its name; closing
        // a second descriptor of it reports what closing it would.
        TDescriptor second(::fcntl(s.file.Get(), F_DUPFD_CLOEXEC, 0));
        ok = ok && second && second.Close();
    }
    s.failed = !ok;
    s.closed = ok;
    return ok;
}

bool TOutputFile::TState::Publish() noexcept
{
    if (!temporaryName.empty()) {
        if (gCalls.renameat(folder.Get(), temporaryName.c_str(), folder.Get(), name.c_str()) != 0)
            return false;
        temporaryName.clear();
        return true;
    }
    // A free name is taken at once; a name that was taken meanwhile is
    // replaced as an existing file is.
    if (!replacing && LinkUnnamed(file.Get(), folder.Get(), name.c_str()) == 0)
        return true;
    if (!replacing && errno != EEXIST)
        return false;
    // An existing file is replaced by a rename: the new file gets a name of
    // ours beside it first.
    for (int attempt = 0; temporaryName.empty(); ++attempt) {
        const std::string temporary = TemporaryName();
        if (LinkUnnamed(file.Get(), folder.Get(), temporary.c_str()) == 0)
            temporaryName = temporary;
        else if (errno != EEXIST || attempt == 100)
            return false;
    }
    if (gCalls.renameat(folder.Get(), temporaryName.c_str(), folder.Get(), name.c_str()) != 0)
        return false;
    temporaryName.clear();
    return true;
}

void TOutputFile::Commit()
{
    TState& s = *state_;
    if (!s.closed || s.committed || (!s.inPlace && !s.Publish())) {
        s.Discard();
        throw EFCreateError(path_);
    }
    s.committed = true;
    s.file.Reset();
    // The new name reaches the disk too, as far as the folder can be synced;
    // the file has its name whatever this reports.
    if (!s.inPlace) {
        TDescriptor listing(gCalls.openat(s.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (listing)
            gCalls.fsync(listing.Get());
    }
}
} // namespace porumeka
