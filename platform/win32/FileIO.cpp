// Files on Windows: the same reading and the same save as on Linux (a
// temporary file beside the output, put in its place only when complete),
// through the UTF-16 file calls. What Linux's shared folders need has its
// likeness here: Windows has no sticky folders, but any user may make files
// in some folders (a drive's root, Public), and reparse points stand for
// symbolic links. So an existing output, or a link by its name, that is
// not the user's (nor the system's or the Administrators') is never
// written, followed nor replaced, on a local volume that keeps owners; the
// user's own symbolic link has its target written, a link to nothing is
// refused. A new output takes the picture's access rights where they differ
// from those its folder gives it.
#include "platform/system/FileIO.h"

#include "platform/system/Exception.h"
#include "platform/system/Paths.h"
#include "platform/win32/Wide.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>

namespace porumeka {

namespace {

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

namespace {

// A handle owned by one object, closed when it goes.
class THandle {
public:
    explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    THandle& operator=(THandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            handle_ = other.handle_;
            other.handle_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Reset()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Opens `path` to look at it, without access to its content: a reparse
// point itself unless `follow`.
THandle Look(const std::wstring& path, bool follow)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return THandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                               nullptr));
}

// Whether `file` is on a volume whose owners are this machine's: one that
// keeps owners (FAT keeps none: there every file is anyone's) and is not a
// network share, whose server keeps owners of its own and its own rules.
bool OwnersCount(HANDLE file)
{
    DWORD flags = 0;
    FILE_REMOTE_PROTOCOL_INFO remote{};
    remote.StructureVersion = 1;
    remote.StructureSize = sizeof remote;
    return GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_PERSISTENT_ACLS) != 0 &&
           !GetFileInformationByHandleEx(file, FileRemoteProtocolInfo, &remote, sizeof remote);
}

// Whether `file` is the user's to write: its owner is the user, the owner
// the user's new files get (the Administrators group, for an elevated run),
// or one who may read and write every file anyway (the system, the
// Administrators group). True where owners don't count.
bool OwnedByUser(HANDLE file)
{
    if (!OwnersCount(file))
        return true;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool own = owner != nullptr && (IsWellKnownSid(owner, WinLocalSystemSid) ||
                                    IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    HANDLE token = nullptr;
    if (owner != nullptr && !own && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        union {
            TOKEN_USER user;
            TOKEN_OWNER owner;
            unsigned char bytes[512];
        } info{};
        DWORD size = 0;
        own = GetTokenInformation(token, TokenUser, &info, sizeof info, &size) && EqualSid(owner, info.user.User.Sid);
        if (!own)
            own = GetTokenInformation(token, TokenOwner, &info, sizeof info, &size) && EqualSid(owner, info.owner.Owner);
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return own;
}

// Where `file` is, as the system has it, without the "\\?\" it puts first
// where it can (that form takes no "/", nor blanks and full stops at a
// name's end, as the rest of the program's paths may have them).
bool FinalPath(HANDLE file, std::string& path)
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, &name[0], DWORD(name.size()), FILE_NAME_NORMALIZED);
        if (length == 0)
            return false;
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(length + 1);
    }
    if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        name = L"\\\\" + name.substr(8);
    else if (name.compare(0, 4, L"\\\\?\\") == 0)
        name = name.substr(4);
    path = Utf8(name);
    return true;
}

bool SameEntries(PACL a, PACL b)
{
    if (a->AceCount != b->AceCount)
        return false;
    for (DWORD i = 0; i < a->AceCount; ++i) {
        void* first = nullptr;
        void* second = nullptr;
        if (!GetAce(a, i, &first) || !GetAce(b, i, &second))
            return false;
        const WORD size = static_cast<ACE_HEADER*>(first)->AceSize;
        if (size != static_cast<ACE_HEADER*>(second)->AceSize || std::memcmp(first, second, size) != 0)
            return false;
    }
    return true;
}

// Gives the new file `file` the access rights of the picture `modeOf` where
// they differ from those the folder gave it (a picture brought from a
// private folder keeps the rights it had there, as a private picture on
// Linux keeps its mode): the framed copy is kept from whom the picture is.
void TakeAccessRights(const std::string& modeOf, HANDLE file)
{
    if (modeOf.empty())
        return;
    std::wstring source = Wide(modeOf);
    PACL pictures = nullptr, folders = nullptr;
    PSECURITY_DESCRIPTOR picture = nullptr, made = nullptr;
    if (GetNamedSecurityInfoW(&source[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &pictures,
                              nullptr, &picture) == ERROR_SUCCESS &&
        GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &folders, nullptr, &made) ==
            ERROR_SUCCESS &&
        pictures != nullptr && (folders == nullptr || !SameEntries(pictures, folders)))
        SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, pictures, nullptr);
    LocalFree(picture);
    LocalFree(made);
}

// Our temporaries: ".porumeka-" and eight hexadecimal digits.
constexpr std::size_t kTemporaryLength = 18;

bool IsTemporaryName(const wchar_t* name)
{
    const std::wstring text(name);
    return text.size() == kTemporaryLength && text.compare(0, 10, L".porumeka-") == 0 &&
           text.find_first_not_of(L"0123456789abcdef", 10) == std::wstring::npos;
}

// Removes from `folder` (ending with its separator) what saves of the
// user's that were killed before their end left there: temporaries of ours
// by name, the user's, and held by no save (a save holds its own open
// without sharing, which keeps anyone from removing it).
void RemoveStaleTemporaries(const std::string& folder)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(folder + ".porumeka-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!IsTemporaryName(found.cFileName) ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        const std::wstring name = Wide(folder) + found.cFileName;
        const THandle file(CreateFileW(name.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file || !OwnedByUser(file.Get()))
            continue;
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        SetFileInformationByHandle(file.Get(), FileDispositionInfo, &gone, sizeof gone);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

struct TOutputFile::TState {
    std::string target;        // the name written: the path, or its link's target
    std::string temporaryPath; // the new file, beside the target
    THandle file;
    bool closed = false;
    bool committed = false;

    void Discard()
    {
        file.Reset();
        if (!temporaryPath.empty()) {
            DeleteFileW(Wide(temporaryPath).c_str());
            temporaryPath.clear();
        }
    }
};

TOutputFile::TOutputFile(const std::string& path, const std::string& modeOf)
    : path_(path), state_(std::make_unique<TState>())
{
    TState& s = *state_;
    s.target = path;
    // What has the name, a reparse point itself not followed: a link of
    // someone else's is not followed, a file of someone else's is not
    // replaced; a folder or a device by the name is refused.
    THandle existing = Look(Wide(path), false);
    if (!existing && GetLastError() != ERROR_FILE_NOT_FOUND)
        throw EFCreateError(path);
    if (existing) {
        FILE_ATTRIBUTE_TAG_INFO kind{};
        if (!GetFileInformationByHandleEx(existing.Get(), FileAttributeTagInfo, &kind, sizeof kind) ||
            (kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(existing.Get()) != FILE_TYPE_DISK ||
            !OwnedByUser(existing.Get()))
            throw EFCreateError(path);
        if ((kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && kind.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
            // The user's own link: its target, where the system takes it
            // to lead, is the file replaced.
            existing = Look(Wide(path), true);
            if (!existing || !FinalPath(existing.Get(), s.target) || !OwnedByUser(existing.Get()))
                throw EFCreateError(path);
            BY_HANDLE_FILE_INFORMATION target{};
            if (!GetFileInformationByHandle(existing.Get(), &target) ||
                (target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                throw EFCreateError(path);
        }
        existing.Reset();
        // A read-only file is refused by its attribute too: opening it for
        // writing may succeed where the account may write anyway.
        const std::wstring target = Wide(s.target);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            throw EFCreateError(path);
        // It must take writing: a file held open by another program is
        // refused now rather than after the whole picture has been
        // encoded. Opening without truncating changes nothing.
        const THandle probe(CreateFileW(target.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe || GetFileType(probe.Get()) != FILE_TYPE_DISK)
            throw EFCreateError(path);
    }

    // A short name of its own beside the output; CREATE_NEW never takes
    // over a file that is already there, and no one shares it while it is
    // written.
    const std::string folder = FolderOf(s.target);
    RemoveStaleTemporaries(folder);
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < 100 && !s.file; ++attempt) {
        seed = seed * 1664525u + 1013904223u;
        char suffix[16];
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < 8; ++i)
            suffix[i] = kDigits[(seed >> (4 * i)) & 15];
        suffix[8] = '\0';
        const std::string temporary = folder + ".porumeka-" + suffix;
        s.file = THandle(CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE | WRITE_DAC | READ_CONTROL, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!s.file) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            throw EFCreateError(path);
        }
        s.temporaryPath = temporary;
    }
    if (!s.file)
        throw EFCreateError(path);
    TakeAccessRights(modeOf, s.file.Get());
}

TOutputFile::~TOutputFile()
{
    if (!state_->committed)
        state_->Discard();
}

bool TOutputFile::Write(const void* data, std::size_t size) noexcept
{
    TState& s = *state_;
    if (!s.file || s.closed)
        return false;
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        // A write that takes nothing would repeat forever.
        if (!WriteFile(s.file.Get(), next, DWORD(std::min(size, kPiece)), &written, nullptr) || written == 0)
            return false;
        next += written;
        size -= written;
    }
    return true;
}

bool TOutputFile::Close() noexcept
{
    TState& s = *state_;
    if (!s.file || s.closed)
        return false;
    // The bytes reach the disk before the new file takes the name.
    const bool flushed = FlushFileBuffers(s.file.Get()) != 0;
    const bool closed = CloseHandle(s.file.Get()) != 0;
    s.file = THandle();
    s.closed = flushed && closed;
    return s.closed;
}

void TOutputFile::Commit()
{
    TState& s = *state_;
    if (!s.closed || s.committed || s.temporaryPath.empty()) {
        s.Discard();
        throw EFCreateError(path_);
    }
    const std::wstring target = Wide(s.target);
    const std::wstring temp = Wide(s.temporaryPath);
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
        s.Discard();
        throw EFCreateError(path_);
    }
    s.temporaryPath.clear();
    s.committed = true;
}

} // namespace porumeka
