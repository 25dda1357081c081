#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"
#include "platform/formats/Jpeg.h"
#include "testing/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

namespace porumeka {
namespace {

// A fresh folder of its own for each test, removed with everything in it.
struct TempFolder : samples::ScratchFolder {
    TempFolder() : ScratchFolder("fileio") {}
};

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ReadWholeFile, ReadsEveryByte)
{
    TempFolder folder;
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(200001)}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = char(i * 7 + 3);
        WriteFile(folder.File("f.bin"), content);
        const std::vector<std::uint8_t> bytes = ReadWholeFile(folder.File("f.bin"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content) << size << " bytes";
    }
}

TEST(ReadWholeFile, ReadsFilesThatReportNoSize)
{
    // /proc files report a size of 0 and still have content.
    const std::vector<std::uint8_t> bytes = ReadWholeFile("/proc/self/status");
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Name:"), std::string::npos);
}

TEST(ReadWholeFile, RefusesMissingFilesAndFolders)
{
    TempFolder folder;
    for (const std::string& name : {folder.File("missing.jpg"), folder.Path(), folder.File("a/b.jpg")}) {
        try {
            ReadWholeFile(name);
            ADD_FAILURE() << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + name + " は開けません");
        }
    }
}

TEST(ReadWholeFile, RefusesUnreadableFiles)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempFolder folder;
    WriteFile(folder.File("locked.bmp"), "BM");
    ::chmod(folder.File("locked.bmp").c_str(), 0200);
    EXPECT_THROW(ReadWholeFile(folder.File("locked.bmp")), EFOpenError);
}

// Whether each of `paths` names an existing file, as '1' or '0' each, asked
// as a user whom file modes bind. Root passes every permission check, so
// under root a child process that has become the unprivileged "nobody"
// asks. Empty when there is no such user to be had.
std::string ExistsAsAUser(const std::vector<std::string>& paths)
{
    const auto answers = [&paths] {
        std::string a;
        for (const std::string& path : paths)
            a += FileExists(path) ? '1' : '0';
        return a;
    };
    if (::geteuid() != 0)
        return answers();
    int out[2];
    if (::pipe(out) != 0)
        return std::string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        constexpr id_t kNobody = 65534;
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            const std::string a = answers();
            if (::write(out[1], a.data(), a.size()) != ssize_t(a.size()))
                ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string a;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            a.append(buffer, std::size_t(n));
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return a;
}

TEST(FileExists, AFileLessTrailingBlanksAndFullStops)
{
    TempFolder folder;
    ::chmod(folder.Path().c_str(), 0755); // open to the unprivileged user
    WriteFile(folder.File("cat.jpg"), "x");
    WriteFile(folder.File("closed.jpg"), "x");
    ::chmod(folder.File("closed.jpg").c_str(), 0);
    ::mkdir(folder.File("sub.jpg").c_str(), 0755);
    ::mkdir(folder.File("locked").c_str(), 0755);
    WriteFile(folder.File("locked/inside.jpg"), "x");
    ::chmod(folder.File("locked").c_str(), 0);

    struct Case { const char* name; std::string path; bool exists; };
    const Case cases[] = {
        {"a file", folder.File("cat.jpg"), true},
        {"the final blank", folder.File("cat.jpg "), true},
        {"blanks and full stops", folder.File("cat.jpg. .. "), true},
        {"a blank in front is kept", folder.File(" cat.jpg"), false},
        {"a file no one may read", folder.File("closed.jpg "), true},
        {"a folder", folder.File("sub.jpg "), false},
        {"a folder by its separator", folder.File("sub.jpg/"), false},
        {"a folder by its own entry", folder.File("sub.jpg/. "), false},
        {"a missing file", folder.File("missing.jpg "), false},
        {"a file taken for a folder", folder.File("cat.jpg/x.jpg "), false},
        {"a file in a folder that may not be searched", folder.File("locked/inside.jpg "), false},
        {"only blanks and full stops", " .. ", false},
        {"nothing", "", false},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases)
        paths.push_back(c.path);
    const std::string answers = ExistsAsAUser(paths);
    ::chmod(folder.File("locked").c_str(), 0755); // for the folder's removal
    if (answers.empty())
        GTEST_SKIP() << "no unprivileged user to ask as";
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(answers[i] == '1', cases[i].exists) << cases[i].name << ": \"" << cases[i].path << '"';
}

TEST(InputFile, ReadsAtAnOffsetAndIntoRows)
{
    TempFolder folder;
    std::string content(10000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 + 5);
    WriteFile(folder.File("f.bin"), content);
    TInputFile file(folder.File("f.bin"));
    ASSERT_TRUE(file.IsOrdinary());
    EXPECT_EQ(file.Size(), content.size());

    struct At { std::uint64_t offset; std::size_t size; std::size_t got; };
    for (const At& c : {At{0, 100, 100}, At{9990, 100, 10}, At{10000, 5, 0}, At{50000, 5, 0}}) {
        std::string read(c.size, '#');
        EXPECT_EQ(file.ReadAt(c.offset, &read[0], c.size), c.got) << c.offset;
        EXPECT_EQ(read.substr(0, c.got), content.substr(std::size_t(std::min<std::uint64_t>(c.offset, 10000)), c.got));
        EXPECT_EQ(read.substr(c.got), std::string(c.size - c.got, '#')) << c.offset;
    }

    // Rows of 3 bytes, more of them than one system call takes, filled
    // downwards or upwards from `offset`; those past the file's end keep
    // what they held.
    struct Rows { const char* name; std::uint64_t offset; std::size_t rows; bool upwards; };
    const Rows cases[] = {
        {"every row", 0, 3333, false},
        {"upwards", 1, 3333, true},
        {"the file ends inside a row", 2, 3333, false},
        {"the file ends before the last rows", 4000, 3000, true},
        {"the offset past the end", 20000, 10, false},
    };
    for (const Rows& c : cases) {
        const std::size_t rowBytes = 3;
        std::string rows(c.rows * rowBytes, '#');
        std::uint8_t* first = reinterpret_cast<std::uint8_t*>(&rows[0]) + (c.upwards ? (c.rows - 1) * rowBytes : 0);
        const std::ptrdiff_t step = c.upwards ? -std::ptrdiff_t(rowBytes) : std::ptrdiff_t(rowBytes);
        const std::uint64_t available = c.offset < content.size() ? content.size() - c.offset : 0;
        const std::uint64_t expected = std::min<std::uint64_t>(available, rows.size());
        EXPECT_EQ(file.ReadRowsAt(c.offset, first, rowBytes, step, c.rows), expected) << c.name;
        for (std::size_t at = 0; at < rows.size(); ++at) {
            const std::size_t row = at / rowBytes;
            const char got = rows[(c.upwards ? c.rows - 1 - row : row) * rowBytes + at % rowBytes];
            const char want = at < expected ? content[c.offset + at] : '#';
            ASSERT_EQ(got, want) << c.name << ", byte " << at;
        }
    }
}

// ---- Saving ------------------------------------------------------------------

// A picture ready to save, and the bytes it encodes to.
TJPEGImage Snapshot()
{
    TBitmap bitmap(48, 40, TPixelFormat::pf24bit);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48 * 3; ++x)
            bitmap.ScanLine(y)[x] = std::uint8_t(x * 5 + y * 11);
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.SetCompressionQuality(80);
    return jpeg;
}

std::string SnapshotBytes()
{
    const std::vector<std::uint8_t> bytes = Snapshot().SaveToBytes();
    return std::string(bytes.begin(), bytes.end());
}

// Puts a set of file system calls in place for one test.
class InjectedCalls {
public:
    explicit InjectedCalls(const TFileSystemCalls& calls) : previous_(SetFileSystemCallsForTesting(calls)) {}
    ~InjectedCalls() { SetFileSystemCallsForTesting(previous_); }

private:
    TFileSystemCalls previous_;
};

const TFileSystemCalls& Posix()
{
    return PosixFileSystemCalls();
}

int gWrites = 0;

TFileSystemCalls With(int (*open)(const char*, int, mode_t) = nullptr, int (*mkstemp)(char*) = nullptr,
                     int (*fchmod)(int, mode_t) = nullptr, ssize_t (*write)(int, const void*, std::size_t) = nullptr,
                     int (*close)(int) = nullptr, int (*rename)(const char*, const char*) = nullptr)
{
    TFileSystemCalls calls = Posix();
    if (open) calls.open = open;
    if (mkstemp) calls.mkstemp = mkstemp;
    if (fchmod) calls.fchmod = fchmod;
    if (write) calls.write = write;
    if (close) calls.close = close;
    if (rename) calls.rename = rename;
    return calls;
}

int Refuse(int error)
{
    errno = error;
    return -1;
}

TEST(SaveToFile, WritesTheEncodedBytesAndReplacesAnExistingFile)
{
    TempFolder folder;
    const std::string path = folder.File("ポルメカ ～ cat.jpg");
    const mode_t oldMask = ::umask(027);
    Snapshot().SaveToFile(path);
    ::umask(oldMask);
    EXPECT_EQ(ReadFile(path), SnapshotBytes());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "0666 less the mask";

    // A longer file is replaced whole, and nothing else is left behind.
    WriteFile(path, std::string(100000, 'x'));
    Snapshot().SaveToFile(path);
    EXPECT_EQ(ReadFile(path), SnapshotBytes());
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"ポルメカ ～ cat.jpg"}));
}

TEST(SaveToFile, ContinuesAfterPartialWrites)
{
    TempFolder folder;
    gWrites = 0;
    InjectedCalls calls(With(nullptr, nullptr, nullptr, [](int fd, const void* data, std::size_t size) {
        ++gWrites;
        return Posix().write(fd, data, std::min<std::size_t>(size, 1000));
    }));
    Snapshot().SaveToFile(folder.File("out.jpg"));
    EXPECT_EQ(ReadFile(folder.File("out.jpg")), SnapshotBytes());
    EXPECT_GT(gWrites, 1);
}

TEST(SaveToFile, RefusesPathsThatCannotBeCreated)
{
    TempFolder folder;
    WriteFile(folder.File("file"), "content");
    ::mkdir(folder.File("sub.jpg").c_str(), 0777);
    const std::string cases[] = {
        folder.File("missing/out.jpg"),             // the folder is missing
        folder.File("sub.jpg"),                     // a folder of that name
        folder.File(std::string(300, 'a') + ".jpg"), // a name too long
        folder.File("file/out.jpg"),                // a file taken for a folder
    };
    for (const std::string& path : cases) {
        try {
            Snapshot().SaveToFile(path);
            ADD_FAILURE() << path;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + path + " を作成できません");
        }
        EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"file", "sub.jpg"})) << path;
        EXPECT_EQ(ReadFile(folder.File("file")), "content");
    }
}

// Root writes everything whatever the modes, so these run for other users
// only; the injected refusals below stand in for them under root.
TEST(SaveToFile, LeavesReadOnlyFilesAndFoldersAlone)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores file modes";
    TempFolder folder;
    const std::string locked = folder.File("locked.jpg");
    WriteFile(locked, "old");
    ::chmod(locked.c_str(), 0444);
    EXPECT_THROW(Snapshot().SaveToFile(locked), EFCreateError);
    EXPECT_EQ(ReadFile(locked), "old");

    ::mkdir(folder.File("closed").c_str(), 0555);
    EXPECT_THROW(Snapshot().SaveToFile(folder.File("closed/out.jpg")), EFCreateError);
    EXPECT_TRUE(Names(folder.File("closed")).empty());
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"locked.jpg", "closed"}));
}

// Each failing step ends with its error, removes the temporary file and
// leaves the earlier file of the same name as it was.
TEST(SaveToFile, FailuresLeaveTheEarlierFileIntact)
{
    struct Case {
        const char* name;
        TFileSystemCalls calls;
        int jpegCode; // 0: a creation error
    };
    const Case cases[] = {
        {"the existing file is read-only",
         With([](const char*, int, mode_t) { return Refuse(EACCES); }), 0},
        {"the folder is read-only", With(nullptr, [](char*) { return Refuse(EROFS); }), 0},
        {"the mode can't be set", With(nullptr, nullptr, [](int, mode_t) { return Refuse(EPERM); }), 0},
        {"the disk fills up",
         With(nullptr, nullptr, nullptr,
              [](int fd, const void* data, std::size_t size) -> ssize_t {
                  if (gWrites++ == 0)
                      return Posix().write(fd, data, size / 2);
                  errno = ENOSPC;
                  return -1;
              }),
         JERR_FILE_WRITE},
        {"a write takes nothing",
         With(nullptr, nullptr, nullptr, [](int, const void*, std::size_t) -> ssize_t { return 0; }),
         JERR_FILE_WRITE},
        {"closing fails",
         With(nullptr, nullptr, nullptr, nullptr,
              [](int fd) {
                  Posix().close(fd);
                  // The probe of the existing file closes first; the save's
                  // own close is the second.
                  return ++gWrites == 2 ? Refuse(EIO) : 0;
              }),
         JERR_FILE_WRITE},
        {"renaming fails",
         With(nullptr, nullptr, nullptr, nullptr, nullptr, [](const char*, const char*) { return Refuse(EXDEV); }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("ポルメカ ～ cat.jpg");
        WriteFile(path, "earlier picture");
        InjectedCalls calls(c.calls);
        gWrites = 0;
        try {
            Snapshot().SaveToFile(path);
            ADD_FAILURE() << "no error";
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.Code(), c.jpegCode);
            EXPECT_EQ(e.Message(), "JPEG エラー #" + std::to_string(JERR_FILE_WRITE));
        } catch (const EFCreateError& e) {
            EXPECT_EQ(c.jpegCode, 0);
            EXPECT_EQ(e.Message(), "ファイル " + path + " を作成できません");
        }
        EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"ポルメカ ～ cat.jpg"}));
        EXPECT_TRUE(ReadFile(path) == "earlier picture");
    }
}

// A picture whose encoding fills several of the encoder's 64 KiB buffers,
// so that writes fail in the middle of the encoding as well as in the last
// flush after it.
TJPEGImage LargeSnapshot()
{
    TBitmap bitmap(640, 480, TPixelFormat::pf24bit);
    std::uint32_t noise = 12345;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640 * 3; ++x) {
            noise = noise * 1103515245u + 12345u;
            bitmap.ScanLine(y)[x] = std::uint8_t(noise >> 24);
        }
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.SetCompressionQuality(80);
    return jpeg;
}

int gFailAt = 0;  // the write call that stops short
bool gPartial = false; // whether that call takes part of its bytes first

ssize_t StopShortAtOneWrite(int fd, const void* data, std::size_t size)
{
    const int call = gWrites++;
    if (call < gFailAt)
        return Posix().write(fd, data, size);
    if (call == gFailAt && gPartial && size > 1)
        return Posix().write(fd, data, size / 3);
    errno = ENOSPC;
    return -1;
}

ssize_t CountWrites(int fd, const void* data, std::size_t size)
{
    ++gWrites;
    return Posix().write(fd, data, size);
}

// The disk filling up at any one of the save's writes, whether the write
// takes nothing or part of its bytes first, with or without an earlier file
// of the name: the JPEG error, and the folder as it was.
TEST(SaveToFile, AWriteThatStopsShortAnywhereFailsTheSave)
{
    const TJPEGImage jpeg = LargeSnapshot();
    gWrites = 0;
    {
        TempFolder folder;
        InjectedCalls calls(With(nullptr, nullptr, nullptr, CountWrites));
        jpeg.SaveToFile(folder.File("out.jpg"));
    }
    const int writes = gWrites;
    ASSERT_GE(writes, 3) << "the encoding should fill several buffers";

    for (int failAt = 0; failAt < writes; ++failAt) {
        for (bool partial : {false, true}) {
            for (bool earlier : {true, false}) {
                SCOPED_TRACE("write " + std::to_string(failAt + 1) + " of " + std::to_string(writes) +
                             (partial ? ", part written" : ", nothing written") +
                             (earlier ? ", over an earlier file" : ", new file"));
                TempFolder folder;
                const std::string path = folder.File("ポルメカ ～ cat.jpg");
                if (earlier)
                    WriteFile(path, "earlier picture");
                gWrites = 0;
                gFailAt = failAt;
                gPartial = partial;
                InjectedCalls calls(With(nullptr, nullptr, nullptr, StopShortAtOneWrite));
                try {
                    jpeg.SaveToFile(path);
                    ADD_FAILURE() << "no error";
                } catch (const EJPEG& e) {
                    EXPECT_EQ(e.Code(), JERR_FILE_WRITE);
                }
                if (earlier) {
                    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"ポルメカ ～ cat.jpg"}));
                    EXPECT_TRUE(ReadFile(path) == "earlier picture");
                } else {
                    EXPECT_TRUE(Names(folder.Path()).empty());
                }
            }
        }
    }
}

// Writes interrupted by a signal before they took anything are made again.
TEST(SaveToFile, InterruptedWritesAreRetried)
{
    TempFolder folder;
    gWrites = 0;
    InjectedCalls calls(With(nullptr, nullptr, nullptr, [](int fd, const void* data, std::size_t size) -> ssize_t {
        if (gWrites++ % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return Posix().write(fd, data, size);
    }));
    Snapshot().SaveToFile(folder.File("out.jpg"));
    EXPECT_EQ(ReadFile(folder.File("out.jpg")), SnapshotBytes());
}

// Closing or renaming failing for a new name leaves no file at all.
TEST(SaveToFile, FailuresAfterTheLastWriteLeaveNoNewFile)
{
    struct Case {
        const char* name;
        TFileSystemCalls calls;
        int jpegCode; // 0: a creation error
    };
    const Case cases[] = {
        {"closing fails",
         With(nullptr, nullptr, nullptr, nullptr, [](int fd) { Posix().close(fd); return Refuse(EIO); }),
         JERR_FILE_WRITE},
        {"closing is interrupted",
         With(nullptr, nullptr, nullptr, nullptr, [](int fd) { Posix().close(fd); return Refuse(EINTR); }),
         JERR_FILE_WRITE},
        {"renaming fails", With(nullptr, nullptr, nullptr, nullptr, nullptr,
                                [](const char*, const char*) { return Refuse(ENOSPC); }),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("new.jpg");
        InjectedCalls calls(c.calls);
        try {
            LargeSnapshot().SaveToFile(path);
            ADD_FAILURE() << "no error";
        } catch (const EJPEG& e) {
            EXPECT_EQ(e.Code(), c.jpegCode);
        } catch (const EFCreateError& e) {
            EXPECT_EQ(c.jpegCode, 0);
            EXPECT_EQ(e.Message(), "ファイル " + path + " を作成できません");
        }
        EXPECT_TRUE(Names(folder.Path()).empty());
    }
}

struct stat StatOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// What a replaced file keeps: its links, its mode, owner and group, and a
// symbolic link its target. Each case sets up a folder holding the output
// `out.jpg` (and whatever else it needs), saves, and checks the folder and
// the file through `check`.
TEST(SaveToFile, ReplacingKeepsWhatTheFileHad)
{
    struct Case {
        const char* name;
        void (*setUp)(const TempFolder& folder);
        std::set<std::string> names; // in the folder afterwards
        void (*check)(const TempFolder& folder);
    };
    const Case cases[] = {
        {"a private file stays private",
         [](const TempFolder& f) {
             WriteFile(f.File("out.jpg"), "old");
             ::chmod(f.File("out.jpg").c_str(), 0600);
         },
         {"out.jpg"},
         [](const TempFolder& f) { EXPECT_EQ(StatOf(f.File("out.jpg")).st_mode & 07777, 0600u); }},
        {"an odd mode is kept whole",
         [](const TempFolder& f) {
             WriteFile(f.File("out.jpg"), "old");
             ::chmod(f.File("out.jpg").c_str(), 0751);
         },
         {"out.jpg"},
         [](const TempFolder& f) { EXPECT_EQ(StatOf(f.File("out.jpg")).st_mode & 07777, 0751u); }},
        {"someone else's file keeps its owner and group",
         [](const TempFolder& f) {
             WriteFile(f.File("out.jpg"), "old");
             ::chmod(f.File("out.jpg").c_str(), 0664);
             if (::chown(f.File("out.jpg").c_str(), 65534, 65534) != 0)
                 ADD_FAILURE() << "chown needs root";
         },
         {"out.jpg"},
         [](const TempFolder& f) {
             const struct stat st = StatOf(f.File("out.jpg"));
             EXPECT_EQ(st.st_uid, 65534u);
             EXPECT_EQ(st.st_gid, 65534u);
             EXPECT_EQ(st.st_mode & 07777, 0664u);
         }},
        {"a hard link is rewritten in place, longer content cut off",
         [](const TempFolder& f) {
             WriteFile(f.File("out.jpg"), std::string(100000, 'x'));
             ::chmod(f.File("out.jpg").c_str(), 0640);
             EXPECT_EQ(::link(f.File("out.jpg").c_str(), f.File("other name").c_str()), 0);
         },
         {"out.jpg", "other name"},
         [](const TempFolder& f) {
             EXPECT_EQ(ReadFile(f.File("other name")), SnapshotBytes());
             const struct stat st = StatOf(f.File("out.jpg"));
             EXPECT_EQ(st.st_ino, StatOf(f.File("other name")).st_ino);
             EXPECT_EQ(st.st_nlink, 2u);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
         }},
        {"a symbolic link writes its target, in the target's folder",
         [](const TempFolder& f) {
             ::mkdir(f.File("pictures").c_str(), 0755);
             WriteFile(f.File("pictures/real.jpg"), "old");
             EXPECT_EQ(::symlink("pictures/real.jpg", f.File("out.jpg").c_str()), 0);
         },
         {"out.jpg", "pictures"},
         [](const TempFolder& f) {
             EXPECT_EQ(ReadFile(f.File("pictures/real.jpg")), SnapshotBytes());
             EXPECT_EQ(Names(f.File("pictures")), (std::set<std::string>{"real.jpg"}));
             char target[64] = {};
             EXPECT_GT(::readlink(f.File("out.jpg").c_str(), target, sizeof target - 1), 0);
             EXPECT_STREQ(target, "pictures/real.jpg");
         }},
        {"a link to a link to a file",
         [](const TempFolder& f) {
             WriteFile(f.File("real.jpg"), "old");
             ::chmod(f.File("real.jpg").c_str(), 0600);
             EXPECT_EQ(::symlink(f.File("real.jpg").c_str(), f.File("middle").c_str()), 0);
             EXPECT_EQ(::symlink("middle", f.File("out.jpg").c_str()), 0);
         },
         {"out.jpg", "middle", "real.jpg"},
         [](const TempFolder& f) {
             EXPECT_EQ(ReadFile(f.File("real.jpg")), SnapshotBytes());
             EXPECT_EQ(StatOf(f.File("real.jpg")).st_mode & 07777, 0600u);
             struct stat st;
             ASSERT_EQ(::lstat(f.File("middle").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
         }},
        {"a link whose target is missing makes the target",
         [](const TempFolder& f) { EXPECT_EQ(::symlink("made.jpg", f.File("out.jpg").c_str()), 0); },
         {"out.jpg", "made.jpg"},
         [](const TempFolder& f) { EXPECT_EQ(ReadFile(f.File("made.jpg")), SnapshotBytes()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.setUp(folder);
        Snapshot().SaveToFile(folder.File("out.jpg"));
        EXPECT_EQ(ReadFile(folder.File("out.jpg")), SnapshotBytes());
        EXPECT_EQ(Names(folder.Path()), c.names);
        c.check(folder);
    }
}

TEST(SaveToFile, ALoopOfLinksCannotBeCreated)
{
    TempFolder folder;
    EXPECT_EQ(::symlink("b", folder.File("a").c_str()), 0);
    EXPECT_EQ(::symlink("a", folder.File("b").c_str()), 0);
    try {
        Snapshot().SaveToFile(folder.File("a"));
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + folder.File("a") + " を作成できません");
    }
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"a", "b"}));
}

// The ways a replacement falls back to rewriting the file in place, and
// each step of that rewriting failing. The file has content longer than the
// picture's; before its room is reserved nothing of it is touched.
TEST(SaveToFile, RewritingInPlace)
{
    enum Outcome { kRewritten, kUntouched, kWriteError };
    struct Case {
        const char* name;
        void (*inject)(TFileSystemCalls& calls);
        Outcome outcome;
    };
    const Case cases[] = {
        {"the folder takes no new name",
         [](TFileSystemCalls& calls) { calls.mkstemp = [](char*) { return Refuse(EACCES); }; }, kRewritten},
        {"the new file can't have the old owner",
         [](TFileSystemCalls& calls) { calls.fchown = [](int, uid_t, gid_t) { return Refuse(EPERM); }; }, kRewritten},
        {"the file system reserves no room",
         [](TFileSystemCalls& calls) {
             calls.mkstemp = [](char*) { return Refuse(EACCES); };
             calls.fallocate = [](int, off_t, off_t) { return EOPNOTSUPP; };
         },
         kRewritten},
        {"the disk is full",
         [](TFileSystemCalls& calls) {
             calls.mkstemp = [](char*) { return Refuse(EACCES); };
             calls.fallocate = [](int, off_t, off_t) { return ENOSPC; };
         },
         kUntouched},
        {"the disk fills up while room is reserved",
         [](TFileSystemCalls& calls) {
             calls.mkstemp = [](char*) { return Refuse(EACCES); };
             // The file grows by what could be had before the room ran out.
             calls.fallocate = [](int fd, off_t, off_t) {
                 struct stat st;
                 Posix().fstat(fd, &st);
                 Posix().ftruncate(fd, st.st_size + 4096);
                 return ENOSPC;
             };
         },
         kUntouched},
        {"a write fails",
         [](TFileSystemCalls& calls) {
             calls.mkstemp = [](char*) { return Refuse(EACCES); };
             calls.write = [](int, const void*, std::size_t) -> ssize_t { return Refuse(EIO); };
         },
         kWriteError},
        {"cutting to length fails",
         [](TFileSystemCalls& calls) {
             calls.mkstemp = [](char*) { return Refuse(EACCES); };
             calls.ftruncate = [](int, off_t) { return Refuse(EIO); };
         },
         kWriteError},
        {"syncing fails",
         [](TFileSystemCalls& calls) {
             calls.mkstemp = [](char*) { return Refuse(EACCES); };
             calls.fsync = [](int) { return Refuse(EIO); };
         },
         kWriteError},
    };
    const std::string old(100000, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("ポルメカ ～ cat.jpg");
        WriteFile(path, old);
        ::chmod(path.c_str(), 0604);
        const ino_t inode = StatOf(path).st_ino;
        TFileSystemCalls calls = Posix();
        c.inject(calls);
        InjectedCalls injected(calls);
        try {
            Snapshot().SaveToFile(path);
            EXPECT_EQ(c.outcome, kRewritten) << "no error";
        } catch (const EJPEG& e) {
            EXPECT_NE(c.outcome, kRewritten) << e.Message();
            EXPECT_EQ(e.Code(), JERR_FILE_WRITE);
        }
        EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"ポルメカ ～ cat.jpg"}));
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_ino, inode) << "the same file";
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        if (c.outcome == kRewritten) {
            EXPECT_TRUE(ReadFile(path) == SnapshotBytes());
        } else if (c.outcome == kUntouched) {
            EXPECT_TRUE(ReadFile(path) == old);
        }
    }
}

TEST(SaveToFile, EncoderErrorsLeaveNoFile)
{
    TempFolder folder;
    TJPEGImage empty;
    empty.Assign(TBitmap());
    try {
        empty.SaveToFile(folder.File("out.jpg"));
        ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Code(), JERR_EMPTY_IMAGE);
    }
    EXPECT_TRUE(Names(folder.Path()).empty());
}

} // namespace
} // namespace porumeka
