// Files on Windows: the same reading and the same save as on Linux (a
// temporary file beside the output, put in its place only when complete),
// through the UTF-16 file calls. A CRT descriptor carries the temporary
// file's handle, so the shared declaration of the output file holds it.
#include "platform/system/FileIO.h"

#include "platform/system/Exception.h"
#include "platform/system/Paths.h"
#include "platform/win32/Wide.h"

#include <windows.h>

#include <algorithm>
#include <io.h>

namespace porumeka {

namespace {

HANDLE FileHandle(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Reads and writes go in pieces a DWORD can count.
constexpr std::size_t kPiece = std::size_t(1) << 30;

} // namespace

bool FileExists(const std::string& path)
{
    // Windows itself ignores blanks and full stops at the end of a name.
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// The volume and the file's index on it: one file has one pair, whatever
// name or link it is reached by.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    if (path.empty())
        return false;
    // Backup semantics open folders too; no access is asked for.
    const HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
}

} // namespace

bool SameFile(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return FileIdentity(a, first) && FileIdentity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

TInputFile::TInputFile(const std::string& fileName)
{
    // A folder can't be opened without backup semantics, so it fails here.
    const HANDLE file = CreateFileW(Wide(fileName).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw EFOpenError(fileName);
    handle_ = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size{};
    ordinary_ = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size);
    size_ = ordinary_ && size.QuadPart > 0 ? std::uint64_t(size.QuadPart) : 0;
}

TInputFile::~TInputFile()
{
    // Reading has nothing to lose from a failing close.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::size_t TInputFile::ReadSome(std::uint64_t from, std::uint8_t* data, std::size_t size)
{
    size = std::min(size, kPiece);
    // An ordinary file from the start, whatever reads at an offset did
    // before.
    if (ordinary_)
        return ReadAt(from, data, size);
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), data, DWORD(size), &n, nullptr)) {
        // A pipe whose writer has gone has simply ended.
        if (GetLastError() != ERROR_BROKEN_PIPE)
            throw EReadError();
        n = 0;
    }
    return n;
}

std::size_t TInputFile::ReadAt(std::uint64_t offset, void* data, std::size_t size)
{
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    auto next = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        // The offset goes with each read, so reads never share a position.
        OVERLAPPED at{};
        const std::uint64_t from = offset + done;
        at.Offset = DWORD(from);
        at.OffsetHigh = DWORD(from >> 32);
        DWORD n = 0;
        if (!ReadFile(file, next + done, DWORD(std::min(size - done, kPiece)), &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            throw EReadError();
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::uint64_t TInputFile::ReadRowsAt(std::uint64_t offset, std::uint8_t* firstRow, std::size_t rowBytes,
                                     std::ptrdiff_t rowStep, std::size_t rowCount)
{
    // One read per row: Windows gathers reads into scattered buffers only
    // for unbuffered files of whole pages.
    std::uint64_t done = 0;
    for (std::size_t row = 0; row < rowCount; ++row) {
        const std::size_t got =
            ReadAt(offset + done, firstRow + std::ptrdiff_t(row) * rowStep, rowBytes);
        done += got;
        if (got < rowBytes)
            break;
    }
    return done;
}

TOutputFile::TOutputFile(const std::string& path) : path_(path)
{
    // An existing file must take writing (a read-only file or one in use
    // must not be replaced), and a name Windows refuses (a folder, a device,
    // a missing folder) is refused now rather than after the whole picture
    // has been encoded. Opening without truncating changes nothing.
    const std::wstring wide = Wide(path);
    // A read-only file is refused by its attribute too: opening it for
    // writing may succeed where the account may write anyway.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throw EFCreateError(path);
    const HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(probe);
        CloseHandle(probe);
        if (type != FILE_TYPE_DISK)
            throw EFCreateError(path);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        throw EFCreateError(path);
    }

    // A short name of its own beside the output; CREATE_NEW never takes
    // over a file that is already there.
    const std::string folder = FolderOf(path);
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        seed = seed * 1664525u + 1013904223u;
        char suffix[16];
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < 8; ++i)
            suffix[i] = kDigits[(seed >> (4 * i)) & 15];
        suffix[8] = '\0';
        const std::string temp = folder + ".porumeka-" + suffix;
        const HANDLE file = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            throw EFCreateError(path);
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
        if (fd < 0) {
            CloseHandle(file);
            DeleteFileW(Wide(temp).c_str());
            throw EFCreateError(path);
        }
        fd_ = fd;
        tempPath_ = temp;
    }
    if (fd_ < 0)
        throw EFCreateError(path);
}

TOutputFile::~TOutputFile()
{
    if (!committed_)
        Discard();
}

void TOutputFile::Discard() noexcept
{
    if (fd_ >= 0) {
        _close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        DeleteFileW(Wide(tempPath_).c_str());
        tempPath_.clear();
    }
}

bool TOutputFile::Write(const void* data, std::size_t size) noexcept
{
    if (fd_ < 0)
        return false;
    const HANDLE file = FileHandle(fd_);
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        // A write that takes nothing would repeat forever.
        if (!WriteFile(file, next, DWORD(std::min(size, kPiece)), &written, nullptr) || written == 0)
            return false;
        next += written;
        size -= written;
    }
    return true;
}

bool TOutputFile::Close() noexcept
{
    if (fd_ < 0)
        return false;
    // The descriptor and its handle are gone whatever closing reports.
    const int result = _close(fd_);
    fd_ = -1;
    return result == 0;
}

void TOutputFile::Commit()
{
    if (fd_ >= 0 || tempPath_.empty()) {
        Discard();
        throw EFCreateError(path_);
    }
    const std::wstring target = Wide(path_);
    const std::wstring temp = Wide(tempPath_);
    // An existing file is replaced keeping its attributes and access
    // rights; a new name is a plain move. Either way the output is the old
    // file or the new one, never a part of either.
    bool done = false;
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
        done = ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr);
    if (!done)
        done = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done) {
        Discard();
        throw EFCreateError(path_);
    }
    tempPath_.clear();
    committed_ = true;
}

} // namespace porumeka
