/*
 * Runs the file reading, existence checks, positioned reads and saving against real files in a
 * scratch folder, then compares the bytes, modes, names and inodes found on disk. The saving tests
 * go through Save, which turns the steps of a TOutputFile into one TSaved value, and they provoke
 * failures by installing a table of system calls in which some entries refuse. InjectedCalls holds
 * such a table in place for a scope and then puts the previous one back, while the replacement
 * functions reach the real calls through Posix(). Where the answer depends on permissions, AsAUser
 * asks in a forked child under root and brings the answer back as text over a pipe. The table of
 * calls, the counter gCalls and the umask belong to the whole process, so a test that changes one
 * sets it back or resets it before the next use.
 */
#include "platform/system/Exception.h"
#include "platform/posix/FileSystemCalls.h"
#include "platform/system/FileIO.h"
#include "testing/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace porumeka {
namespace {

// The unprivileged user the tests run as under root.
constexpr uid_t kNobody = 65534;

// A fresh folder of its own for each test, removed with everything in it.
struct TempFolder : samples::ScratchFolder {
    TempFolder() : ScratchFolder("fileio") {}
};

// Truncates a file that exists already and writes into it, so its inode, mode and other links stay
// as they were. The temporary stream closes at the end of the statement, which puts the bytes in
// the file before the caller goes on to chmod or save.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Follows symbolic links, and gives an empty string for a file that is missing or can't be opened,
// so a comparison with expected content fails rather than throws.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder.
std::set<std::string> Names(const std::string& folder)
{
    // A set, because a folder lists its entries in no particular order. The iterator leaves out
    // "." and ".." and doesn't descend, so a subfolder counts as one name.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ReadWholeFile, ReadsEveryByte)
{
    TempFolder folder;
    // An empty file, a single byte, a power of two, and an odd length well beyond it, so that
    // reading in blocks has to cope with a last block that is not full.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(200001)}) {
        std::string content(size, '\0');
        // The values start 3, 10, 17 and run through all 256 before they repeat, as 7 and 256
        // share no factor. Lost or swapped bytes therefore change the content.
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
    // The text of this file differs from process to process, so the test looks for a label that
    // Linux puts in it. An empty result, as the reported size would suggest, has no such label.
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Name:"), std::string::npos);
}

TEST(ReadWholeFile, RefusesMissingFilesAndFolders)
{
    TempFolder folder;
    // A name that isn't there, a folder in place of a file, and a name below a folder that isn't
    // there: all three have to end in the same exception and message.
    for (const std::string& name : {folder.File("missing.jpg"), folder.Path(), folder.File("a/b.jpg")}) {
        try {
            ReadWholeFile(name);
            // Reached only when the read returned instead of throwing.
            ADD_FAILURE() << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + name + " は開けません");
        }
    }
}

// What `answers` returns, asked as a user whom file modes bind. Root passes
// every permission check, so under root a child process that has become the
// unprivileged "nobody" asks. Empty when there is no such user to be had.
std::string AsAUser(const std::function<std::string()>& answers)
{
    // An ordinary user is bound by file modes already, so the question is asked in this process
    // without a fork.
    if (::geteuid() != 0)
        return answers();
    int out[2];
    if (::pipe(out) != 0)
        return std::string();
    // The child works on a copy of the memory, so whatever `answers` changes in variables there is
    // lost. Only the returned text reaches the parent, and changes made to files, of course.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Dropping the supplementary groups first keeps root's group memberships from
        // opening files to the child. If one of the three is refused, the child writes nothing and
        // the parent gets an empty answer.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            const std::string a = answers();
            // The child leaves by _exit on both paths, which runs no destructors or exit handlers.
            // A normal return would carry it on through the rest of the test and have it remove
            // the scratch folder the parent still uses.
            if (::write(out[1], a.data(), a.size()) != ssize_t(a.size()))
                ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    // The parent has closed its own copy of the write end just above. With that copy open, read
    // would wait for ever instead of returning 0 once the child is gone.
    std::string a;
    char buffer[256];
    // Reads on until the end of the pipe, as an answer may be longer than the buffer or arrive in
    // pieces. An interrupted read goes round again, and another error ends the loop with what has
    // come so far.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            a.append(buffer, std::size_t(n));
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    // After a failed fork `child` is -1, which waitpid would take to mean whichever child there
    // is. In that case nobody wrote to the pipe, and the answer is empty.
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    // Callers read an empty text as "could not ask" and skip, so `answers` has to return something
    // that is not empty for each real outcome.
    return a;
}

TEST(ReadWholeFile, RefusesUnreadableFiles)
{
    TempFolder folder;
    ::chmod(folder.Path().c_str(), 0755); // open to the unprivileged user
    WriteFile(folder.File("locked.bmp"), "BM");
    ::chmod(folder.File("locked.bmp").c_str(), 0200);
    // Both outcomes give text: "read" if the file opened after all, otherwise the message of the
    // exception. That leaves the empty string free to mean that no user could be had.
    const std::string answer = AsAUser([&] {
        try {
            ReadWholeFile(folder.File("locked.bmp"));
            return std::string("read");
        } catch (const EFOpenError& e) {
            return e.Message();
        }
    });
    if (answer.empty())
        GTEST_SKIP() << "no unprivileged user to ask as";
    EXPECT_EQ(answer, "ファイル " + folder.File("locked.bmp") + " は開けません");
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
    // The file has to be made before its folder loses all permissions, since an ordinary user
    // could not create it afterwards.
    WriteFile(folder.File("locked/inside.jpg"), "x");
    ::chmod(folder.File("locked").c_str(), 0);

    struct Case { const char* name; std::string path; bool exists; };
    // A path loses its trailing run of blanks and full stops before it is looked up: "cat.jpg. ..
    // " loses five characters and finds cat.jpg. A blank in front belongs to the name. What is
    // left must be a file, not a folder, and it counts even when it can't be read, as long as the
    // folders on the way may be searched.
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
    // One child answers for all the paths, with one character for each in the order of the table,
    // so the answer at index i belongs to cases[i].
    const std::string answers = AsAUser([&paths] {
        std::string a;
        for (const std::string& path : paths)
            a += FileExists(path) ? '1' : '0';
        return a;
    });
    ::chmod(folder.File("locked").c_str(), 0755); // for the folder's removal
    if (answers.empty())
        GTEST_SKIP() << "no unprivileged user to ask as";
    // An assertion that stops the test, because the loop below indexes the answer by case.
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

    // `got` is the count that ReadAt must return: at offset 9990 of 10000 bytes only 10 of the 100
    // wanted are there, and at or past the end it is 0 rather than an error.
    struct At { std::uint64_t offset; std::size_t size; std::size_t got; };
    for (const At& c : {At{0, 100, 100}, At{9990, 100, 10}, At{10000, 5, 0}, At{50000, 5, 0}}) {
        // The buffer is filled with a marker first, so that a read that touches bytes beyond the
        // count it returns shows up.
        std::string read(c.size, '#');
        EXPECT_EQ(file.ReadAt(c.offset, &read[0], c.size), c.got) << c.offset;
        // The offset is limited to 10000 because substr throws for a position past the end of the
        // string, while a position equal to the length gives an empty string.
        EXPECT_EQ(read.substr(0, c.got), content.substr(std::size_t(std::min<std::uint64_t>(c.offset, 10000)), c.got));
        EXPECT_EQ(read.substr(c.got), std::string(c.size - c.got, '#')) << c.offset;
    }

    // Rows of 3 bytes, more of them than one system call takes, filled
    // downwards or upwards from `offset`; those past the file's end keep
    // what they held.
    struct Rows { const char* name; std::uint64_t offset; std::size_t rows; bool upwards; };
    // With 10000 bytes in the file, 3333 rows take 9999. From offset 0 one byte of the file is
    // left over, from offset 1 the rows end exactly with the file, and from offset 2 the last row
    // gets two bytes of its three. From offset 4000 the remaining 6000 bytes fill 2000 of the 3000
    // rows, and from 20000 nothing is read.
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
        // For upwards filling, `first` is the last row in memory and the step is negative, as for
        // a picture stored bottom row first. The bytes within a row still run forwards.
        std::uint8_t* first = reinterpret_cast<std::uint8_t*>(&rows[0]) + (c.upwards ? (c.rows - 1) * rowBytes : 0);
        // The size is made signed before it is negated; negating the unsigned value would wrap
        // round to a huge number.
        const std::ptrdiff_t step = c.upwards ? -std::ptrdiff_t(rowBytes) : std::ptrdiff_t(rowBytes);
        // Compared before subtracting, since both numbers are unsigned and an offset of 20000
        // would otherwise wrap instead of giving 0.
        const std::uint64_t available = c.offset < content.size() ? content.size() - c.offset : 0;
        const std::uint64_t expected = std::min<std::uint64_t>(available, rows.size());
        EXPECT_EQ(file.ReadRowsAt(c.offset, first, rowBytes, step, c.rows), expected) << c.name;
        for (std::size_t at = 0; at < rows.size(); ++at) {
            const std::size_t row = at / rowBytes;
            // Finds where byte `at` of the read belongs in memory. With 3333 rows filled upwards,
            // byte 4 is byte 1 of row 1, which lies in memory row 3331, at index 9994.
            const char got = rows[(c.upwards ? c.rows - 1 - row : row) * rowBytes + at % rowBytes];
            const char want = at < expected ? content[c.offset + at] : '#';
            // Stops at the first difference, as one misplaced row would otherwise report thousands
            // of bytes.
            ASSERT_EQ(got, want) << c.name << ", byte " << at;
        }
    }
}

// ---- Saving ------------------------------------------------------------------

// Puts a set of file system calls in place for one test.
class InjectedCalls {
public:
    // Installing the new set and remembering the old one are a single step, so objects in nested
    // scopes undo each other in reverse order.
    explicit InjectedCalls(const TFileSystemCalls& calls) : previous_(SetFileSystemCallsForTesting(calls)) {}
    ~InjectedCalls() { SetFileSystemCallsForTesting(previous_); }
    // A copy would put the previous set back a second time when it is destroyed, perhaps over a
    // set that was installed in between.
    InjectedCalls(const InjectedCalls&) = delete;
    InjectedCalls& operator=(const InjectedCalls&) = delete;

private:
    TFileSystemCalls previous_;
};

// Gives the real calls whatever set is installed at the moment. The replacement functions go
// through it so that they don't end up calling themselves.
const TFileSystemCalls& Posix()
{
    return PosixFileSystemCalls();
}

// Fails the way a POSIX call does. The result is an int, so a replacement for pwrite has to spell
// out its ssize_t return type to fit the table. Replacements for fallocate return the error number
// directly instead, since that call doesn't report through errno.
int Refuse(int error)
{
    errno = error;
    return -1;
}

// What a save makes: bytes no file of the tests holds otherwise.
std::string Picture(std::size_t size = 50000)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

// How a save ended: saved, or which step refused.
enum class TSaved { kSaved, kCreationError, kWriteError, kCommitError };

// The names stand in the order of the enumerators, which index them. The text is more than a help
// in failure messages: LeavesReadOnlyFilesAndFoldersAlone sends it from the child process and
// compares it.
std::ostream& operator<<(std::ostream& out, TSaved saved)
{
    const char* const names[] = {"saved", "the creation error", "a write error", "the commit refused"};
    return out << names[int(saved)];
}

// Saves `content` under `path` as the JPEG picture does: the file made,
// written, closed and committed.
TSaved Save(const std::string& path, const std::string& content = Picture(), const std::string& modeOf = {})
{
    try {
        TOutputFile file(path, modeOf);
        // Write and Close report failure by their result, not by an exception. After a failed
        // Write, Close is not called, and `file` goes out of scope without a Commit.
        if (!file.Write(content.data(), content.size()) || !file.Close())
            return TSaved::kWriteError;
        // The constructor and Commit throw the same type with the same message, so a try block of
        // its own is what tells a refused commit from a refused creation.
        try {
            file.Commit();
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + path + " を作成できません");
            return TSaved::kCommitError;
        }
        return TSaved::kSaved;
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "ファイル " + path + " を作成できません");
        return TSaved::kCreationError;
    }
}

// Uses lstat, so a symbolic link is described itself and not its target; the checks with S_ISLNK
// depend on that. For a missing file the structure stays zeroed.
struct stat StatOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Keeps the permission bits along with set-user-ID, set-group-ID and sticky, and drops the file
// type, so the result compares directly with an octal mode.
mode_t ModeOf(const std::string& path)
{
    return StatOf(path).st_mode & 07777;
}

// The prefix has 10 characters and six more follow, as in ".porumeka-Stale1". Which six they are
// is not looked at here, so this takes more names than a save is expected to clear away.
bool IsTemporary(const std::string& name)
{
    return name.size() == 16 && name.compare(0, 10, ".porumeka-") == 0;
}

// Without O_TMPFILE, as on file systems that have no unnamed files.
TFileSystemCalls WithoutUnnamedFiles(TFileSystemCalls calls = Posix())
{
    calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
        // On Linux O_TMPFILE contains the bit of O_DIRECTORY, so the whole value is compared.
        // Testing for a common bit would refuse the plain opening of a folder as well.
        if ((flags & O_TMPFILE) == O_TMPFILE)
            return Refuse(EOPNOTSUPP);
        return Posix().openat(folder, path, flags, mode);
    };
    return calls;
}

TEST(SaveToFile, WritesTheBytesAndReplacesAnExistingFile)
{
    TempFolder folder;
    const std::string path = folder.File("ポルメカ ～ cat.jpg");
    // A mask that differs from the usual 022 shows that the save honours the one in force: 0666
    // less 027 is 0640. It applies to the whole process, so it is put back straight after the
    // save.
    const mode_t oldMask = ::umask(027);
    EXPECT_EQ(Save(path), TSaved::kSaved);
    ::umask(oldMask);
    EXPECT_EQ(ReadFile(path), Picture());
    EXPECT_EQ(ModeOf(path), 0640u) << "0666 less the mask";

    // A longer file is replaced whole, and nothing else is left behind.
    WriteFile(path, std::string(100000, 'x'));
    // The earlier file is twice as long as the picture, so bytes left over from it would show in
    // the comparison.
    EXPECT_EQ(Save(path), TSaved::kSaved);
    EXPECT_EQ(ReadFile(path), Picture());
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"ポルメカ ～ cat.jpg"}));
}

// A new file takes the picture's read and write permissions at most, and
// the mask's; its owner may always write it, so that the next save can
// replace it. An existing file keeps its own mode.
TEST(SaveToFile, ANewFileIsNoMoreReadableThanItsModel)
{
    struct Case { int model; mode_t mask; mode_t mode; };  // model -1: none
    // The expected mode is the model's read and write bits, with the owner's write bit added, less
    // the mask. 0444 becomes 0644, 0000 becomes 0200, 0755 loses its execute bits and gives 0644,
    // and 0664 under mask 077 gives 0600. Without a model the start is 0666, so mask 022 gives
    // 0644.
    const Case cases[] = {
        {0600, 022, 0600}, {0644, 022, 0644}, {0640, 002, 0640}, {0666, 002, 0664}, {0664, 077, 0600},
        {0444, 022, 0644}, {0400, 022, 0600}, {0000, 022, 0200}, {0755, 022, 0644}, {-1, 022, 0644},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string model = folder.File("picture.jpg");
        WriteFile(model, "the picture");
        if (c.model >= 0)
            ::chmod(model.c_str(), mode_t(c.model));
        const mode_t oldMask = ::umask(c.mask);
        EXPECT_EQ(Save(folder.File("new.jpg"), Picture(), c.model >= 0 ? model : folder.File("missing.jpg")),
                  TSaved::kSaved);
        // The chmod below is needed because the mask in force also limits the file made here.
        // Afterwards 0664 must survive both the model and the mask, even mask 077.
        WriteFile(folder.File("existing.jpg"), "earlier");
        ::chmod(folder.File("existing.jpg").c_str(), 0664);
        EXPECT_EQ(Save(folder.File("existing.jpg"), Picture(), model), TSaved::kSaved);
        ::umask(oldMask);
        EXPECT_EQ(ModeOf(folder.File("new.jpg")), c.mode) << std::oct << "model " << c.model << ", mask " << c.mask;
        EXPECT_EQ(ModeOf(folder.File("existing.jpg")), 0664u);
    }
}

TEST(SaveToFile, GoesOnAfterPartialAndInterruptedWrites)
{
    // Static, because a function in the table is a plain pointer and its lambda can't capture a
    // local variable. It is set to 0 separately, so that a repeated run of the test starts afresh.
    static int writes;
    writes = 0;
    TFileSystemCalls calls = Posix();
    // Calls alternate between an interruption and a write of at most 1000 bytes, so the save has
    // to retry on EINTR and go on from the right offset after a short write.
    calls.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
        if (writes++ % 2 == 0)
            return Refuse(EINTR);
        return Posix().pwrite(fd, data, std::min<std::size_t>(size, 1000), offset);
    };
    TempFolder folder;
    InjectedCalls injected(calls);
    EXPECT_EQ(Save(folder.File("out.jpg")), TSaved::kSaved);
    EXPECT_EQ(ReadFile(folder.File("out.jpg")), Picture());
    // 50000 bytes at 1000 a time take 50 writes, each with an interrupted call before it, which
    // makes 100. Fewer would mean that the replaced call was not used throughout.
    EXPECT_GE(writes, 100);
}

TEST(SaveToFile, RefusesNamesThatCannotBeCreated)
{
    TempFolder folder;
    WriteFile(folder.File("file"), "content");
    ::mkdir(folder.File("sub.jpg").c_str(), 0777);
    ::mkfifo(folder.File("pipe.jpg").c_str(), 0666);
    EXPECT_EQ(::symlink("loop-b", folder.File("loop-a").c_str()), 0);
    EXPECT_EQ(::symlink("loop-a", folder.File("loop-b").c_str()), 0);
    // Taken after the setup, so that comparing with it after each refused save shows both a file
    // left behind and an entry removed.
    const std::set<std::string> names = Names(folder.Path());
    // The refusal has to come when the TOutputFile is made, before a byte is written. The name of
    // 304 bytes exceeds the 255 that Linux file systems commonly allow, and the two links point at
    // each other, so following them never arrives.
    const std::string cases[] = {
        folder.File("missing/out.jpg"),              // the folder is missing
        folder.File("sub.jpg"),                      // a folder of that name
        folder.File(std::string(300, 'a') + ".jpg"), // a name too long
        folder.File("file/out.jpg"),                 // a file taken for a folder
        folder.File("pipe.jpg"),                     // a named pipe: never replaced
        folder.File("loop-a"),                       // a loop of links
        folder.File("."), folder.File(".."), folder.Path() + "/",
    };
    for (const std::string& path : cases) {
        EXPECT_EQ(Save(path), TSaved::kCreationError) << path;
        EXPECT_EQ(Names(folder.Path()), names) << path;
        EXPECT_EQ(ReadFile(folder.File("file")), "content");
    }
}

// Root writes everything whatever the modes, so this runs as the
// unprivileged user nobody under root.
TEST(SaveToFile, LeavesReadOnlyFilesAndFoldersAlone)
{
    TempFolder folder;
    ::chmod(folder.Path().c_str(), 0755);
    const std::string locked = folder.File("locked.jpg");
    WriteFile(locked, "old");
    ::chmod(locked.c_str(), 0444);
    ::mkdir(folder.File("closed").c_str(), 0555);
    // Under root the child runs as nobody, so the file and the folder are given to that user. Both
    // saves are then refused because of the modes 0444 and 0555, not because the owner is someone
    // else.
    if (::geteuid() == 0 && (::chown(locked.c_str(), kNobody, kNobody) != 0 ||
                             ::chown(folder.File("closed").c_str(), kNobody, kNobody) != 0))
        GTEST_SKIP() << "the user nobody can't be given files";
    // Both saves happen in one child, and their results come back as one line of text. The checks
    // on the files follow in this process, which can see them whoever asked.
    const std::string answers = AsAUser([&] {
        std::ostringstream out;
        out << Save(locked) << ", " << Save(folder.File("closed/out.jpg"));
        return out.str();
    });
    if (answers.empty())
        GTEST_SKIP() << "no unprivileged user to ask as";
    EXPECT_EQ(answers, "the creation error, the creation error");
    EXPECT_EQ(ReadFile(locked), "old");
    EXPECT_TRUE(Names(folder.File("closed")).empty());
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"locked.jpg", "closed"}));
}

// Counts calls for replacement functions, which can't capture a variable of their own. It has to
// be set to 0 before each save that uses it, since some of them act on the first or second call
// only.
int gCalls = 0;

// Each failing step ends with its error, leaves no new file and the
// earlier file of the same name as it was, with and without unnamed files.
TEST(SaveToFile, FailuresLeaveTheEarlierFileAsItWas)
{
    using S = TSaved;
    // Each pair is indexed by whether unnamed files are missing: element 0 is the result with
    // them, element 1 without.
    struct Case {
        const char* name;
        void (*inject)(TFileSystemCalls& calls);
        // Over an earlier file, then to a new name; each without and with
        // unnamed files.
        TSaved earlier[2], none[2];
    };
    const Case cases[] = {
        {"the existing file takes no writing",
         [](TFileSystemCalls& c) {
             c.openat = [](int folder, const char* path, int flags, mode_t mode) {
                 // Refuses just the opening of an existing file for writing: making files, O_PATH
                 // and read-only opens go through. A new name has no such file to open, so that
                 // save succeeds.
                 if ((flags & (O_PATH | O_CREAT | O_TMPFILE)) == 0 && (flags & O_ACCMODE) != O_RDONLY)
                     return Refuse(EACCES);
                 return Posix().openat(folder, path, flags, mode);
             };
         },
         {S::kCreationError, S::kCreationError}, {S::kSaved, S::kSaved}},
        {"the folder takes no new file",
         [](TFileSystemCalls& c) {
             c.openat = [](int folder, const char* path, int flags, mode_t mode) {
                 // Both ways of making a file are refused, the named and the unnamed. With EROFS
                 // the save over an earlier file fails too, while the same refusal with EACCES, as
                 // in NoNewName, makes it rewrite the file in place.
                 if (flags & O_CREAT || (flags & O_TMPFILE) == O_TMPFILE)
                     return Refuse(EROFS);
                 return Posix().openat(folder, path, flags, mode);
             };
         },
         {S::kCreationError, S::kCreationError}, {S::kCreationError, S::kCreationError}},
        {"the mode can't be set", [](TFileSystemCalls& c) { c.fchmod = [](int, mode_t) { return Refuse(EPERM); }; },
         {S::kCreationError, S::kCreationError}, {S::kCreationError, S::kCreationError}},
        {"the disk fills up",
         [](TFileSystemCalls& c) {
             c.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
                 // Half of the first write lands and later ones find no room, so the new file is
                 // incomplete when the save fails and must not take the name.
                 if (gCalls++ == 0)
                     return Posix().pwrite(fd, data, size / 2, offset);
                 return Refuse(ENOSPC);
             };
         },
         {S::kWriteError, S::kWriteError}, {S::kWriteError, S::kWriteError}},
        {"a write takes nothing",
         [](TFileSystemCalls& c) { c.pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t { return 0; }; },
         {S::kWriteError, S::kWriteError}, {S::kWriteError, S::kWriteError}},
        {"syncing fails", [](TFileSystemCalls& c) { c.fsync = [](int) { return Refuse(EIO); }; },
         {S::kWriteError, S::kWriteError}, {S::kWriteError, S::kWriteError}},
        {"closing fails",
         [](TFileSystemCalls& c) {
             // Really closes the descriptor before reporting the error, so that the failure is
             // simulated without leaking one.
             c.close = [](int fd) {
                 Posix().close(fd);
                 return Refuse(EIO);
             };
         },
         {S::kWriteError, S::kWriteError}, {S::kWriteError, S::kWriteError}},
        {"closing is interrupted",
         [](TFileSystemCalls& c) {
             // An interrupted close counts as a write error, unlike an interrupted pwrite, which
             // is tried again. On Linux the descriptor is gone after EINTR, and closing that
             // number once more could hit another file.
             c.close = [](int fd) {
                 Posix().close(fd);
                 return Refuse(EINTR);
             };
         },
         {S::kWriteError, S::kWriteError}, {S::kWriteError, S::kWriteError}},
        // Unnamed files are linked to a name; named ones only renamed.
        {"linking fails",
         [](TFileSystemCalls& c) { c.linkat = [](int, const char*, int, const char*, int) { return Refuse(EMLINK); }; },
         {S::kCommitError, S::kSaved}, {S::kCommitError, S::kSaved}},
        {"renaming fails",
         [](TFileSystemCalls& c) { c.renameat = [](int, const char*, int, const char*) { return Refuse(EXDEV); }; },
         {S::kCommitError, S::kCommitError}, {S::kSaved, S::kCommitError}},
    };
    for (const Case& c : cases) {
        for (const bool earlier : {true, false}) {
            for (const bool named : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (earlier ? ", over an earlier file" : ", a new name") +
                             (named ? ", without unnamed files" : ""));
                TempFolder folder;
                const std::string path = folder.File("ポルメカ ～ cat.jpg");
                if (earlier)
                    WriteFile(path, "earlier picture");
                TFileSystemCalls calls = named ? WithoutUnnamedFiles() : Posix();
                // Applied on top of the base table, so the failing step is combined with the
                // presence or absence of unnamed files.
                c.inject(calls);
                gCalls = 0;
                // For "linking fails" over an earlier file this picks kCommitError with unnamed
                // files, which need a link to get a name, and kSaved without them. For "renaming
                // fails" with a new name it picks kSaved with unnamed files, as a free name is
                // linked directly, and kCommitError without.
                const TSaved expected = (earlier ? c.earlier : c.none)[named];
                {
                    // The block ends the injection before the checks, so the folder is looked at
                    // with the real calls back in place.
                    InjectedCalls injected(calls);
                    EXPECT_EQ(Save(path), expected);
                }
                if (expected == TSaved::kSaved) {
                    EXPECT_EQ(ReadFile(path), Picture());
                    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"ポルメカ ～ cat.jpg"}));
                } else if (earlier) {
                    EXPECT_EQ(ReadFile(path), "earlier picture");
                    // The folder holds the earlier file alone, so a temporary that the failed save
                    // forgot would show here.
                    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"ポルメカ ～ cat.jpg"}));
                } else {
                    EXPECT_TRUE(Names(folder.Path()).empty());
                }
            }
        }
    }
}

// How a complete new file takes its name: at once where the name is free,
// by a rename where it was taken meanwhile (the name replaced, never
// written through), and by its name in /proc where linking by the
// descriptor needs a privilege (before Linux 6.10).
TEST(SaveToFile, ACompleteNewFileTakesItsName)
{
    struct Case {
        const char* name;
        void (*inject)(TFileSystemCalls& calls);
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"the name is free", [](TFileSystemCalls&) {}, {"out.jpg", "elsewhere.jpg"}},
        {"linking by the descriptor needs a privilege",
         [](TFileSystemCalls& c) {
             // Refuses linking by descriptor, which passes AT_EMPTY_PATH, and lets other links
             // through, so the save has to find its second way to name the file.
             c.linkat = [](int from, const char* name, int to, const char* toName, int flags) {
                 if (flags & AT_EMPTY_PATH)
                     return Refuse(ENOENT);
                 return Posix().linkat(from, name, to, toName, flags);
             };
         },
         {"out.jpg", "elsewhere.jpg"}},
        {"a file took the name meanwhile",
         [](TFileSystemCalls& c) {
             c.linkat = [](int from, const char* name, int to, const char* toName, int flags) {
                 // Makes the file in the last moment before the link, so that the real linkat
                 // finds the name taken. Links to other names, such as a temporary one on the way
                 // to a rename, go through undisturbed.
                 if (std::string(toName) == "out.jpg")
                     ::close(Posix().openat(to, toName, O_WRONLY | O_CREAT, 0644));
                 return Posix().linkat(from, name, to, toName, flags);
             };
         },
         {"out.jpg", "elsewhere.jpg"}},
        {"a link took the name meanwhile",
         [](TFileSystemCalls& c) {
             c.linkat = [](int from, const char* name, int to, const char* toName, int flags) {
                 if (std::string(toName) == "out.jpg") {
                     // The link points at a file with content of its own, so that writing through
                     // it would be noticed. Making it works only while the name is free, so this
                     // also expects the save to try linking to out.jpg just once.
                     EXPECT_EQ(::symlinkat("elsewhere.jpg", to, toName), 0);
                 }
                 return Posix().linkat(from, name, to, toName, flags);
             };
         },
         {"out.jpg", "elsewhere.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFile(folder.File("elsewhere.jpg"), "another file");
        TFileSystemCalls calls = Posix();
        c.inject(calls);
        {
            InjectedCalls injected(calls);
            EXPECT_EQ(Save(folder.File("out.jpg")), TSaved::kSaved);
        }
        EXPECT_EQ(ReadFile(folder.File("out.jpg")), Picture());
        // StatOf doesn't follow links, so this shows that the planted link itself was replaced,
        // and the next check that its target kept its bytes.
        EXPECT_FALSE(S_ISLNK(StatOf(folder.File("out.jpg")).st_mode));
        EXPECT_EQ(ReadFile(folder.File("elsewhere.jpg")), "another file");
        EXPECT_EQ(Names(folder.Path()), c.names);
    }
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
         [](const TempFolder& f) { EXPECT_EQ(ModeOf(f.File("out.jpg")), 0600u); }},
        {"an odd mode is kept whole",
         [](const TempFolder& f) {
             // The execute bits stay here, whereas a new file made after a model loses them.
             WriteFile(f.File("out.jpg"), "old");
             ::chmod(f.File("out.jpg").c_str(), 0751);
         },
         {"out.jpg"},
         [](const TempFolder& f) { EXPECT_EQ(ModeOf(f.File("out.jpg")), 0751u); }},
        {"someone else's file keeps its owner and group",
         [](const TempFolder& f) {
             WriteFile(f.File("out.jpg"), "old");
             ::chmod(f.File("out.jpg").c_str(), 0664);
             if (::chown(f.File("out.jpg").c_str(), kNobody, kNobody) != 0)
                 ADD_FAILURE() << "chown needs root";
         },
         {"out.jpg"},
         [](const TempFolder& f) {
             // The mode is checked along with the owner because a change of owner can clear mode
             // bits on Linux.
             const struct stat st = StatOf(f.File("out.jpg"));
             EXPECT_EQ(st.st_uid, kNobody);
             EXPECT_EQ(st.st_gid, kNobody);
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
             // The picture shows under the second name and both names share an inode, so the file
             // itself was rewritten. A rename over out.jpg would have left the other name with the
             // old content.
             EXPECT_EQ(ReadFile(f.File("other name")), Picture());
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
             EXPECT_EQ(ReadFile(f.File("pictures/real.jpg")), Picture());
             // The new file was made next to the target and took its name there, with no temporary
             // left in that folder.
             EXPECT_EQ(Names(f.File("pictures")), (std::set<std::string>{"real.jpg"}));
             char target[64] = {};
             // readlink writes no terminating zero. Asking for one byte less than the zeroed array
             // holds keeps the text terminated.
             EXPECT_GT(::readlink(f.File("out.jpg").c_str(), target, sizeof target - 1), 0);
             EXPECT_STREQ(target, "pictures/real.jpg");
         }},
        {"a link to a link to a file",
         [](const TempFolder& f) {
             WriteFile(f.File("real.jpg"), "old");
             ::chmod(f.File("real.jpg").c_str(), 0600);
             // An absolute link here and a relative one below, so the save has to resolve both
             // kinds in one chain.
             EXPECT_EQ(::symlink(f.File("real.jpg").c_str(), f.File("middle").c_str()), 0);
             EXPECT_EQ(::symlink("middle", f.File("out.jpg").c_str()), 0);
         },
         {"out.jpg", "middle", "real.jpg"},
         [](const TempFolder& f) {
             EXPECT_EQ(ReadFile(f.File("real.jpg")), Picture());
             EXPECT_EQ(ModeOf(f.File("real.jpg")), 0600u);
             EXPECT_TRUE(S_ISLNK(StatOf(f.File("middle")).st_mode));
         }},
        {"a link whose target is missing makes the target",
         [](const TempFolder& f) {
             ::mkdir(f.File("pictures").c_str(), 0755);
             EXPECT_EQ(::symlink("pictures/made.jpg", f.File("out.jpg").c_str()), 0);
         },
         {"out.jpg", "pictures"},
         [](const TempFolder& f) {
             // Following the dangling link leads to the name it holds, taken from the link's own
             // folder, and the link stays as it is.
             EXPECT_EQ(ReadFile(f.File("pictures/made.jpg")), Picture());
             EXPECT_EQ(Names(f.File("pictures")), (std::set<std::string>{"made.jpg"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The setup runs with the real calls, and so does the save: these cases depend on the
        // files alone.
        c.setUp(folder);
        EXPECT_EQ(Save(folder.File("out.jpg")), TSaved::kSaved);
        EXPECT_EQ(ReadFile(folder.File("out.jpg")), Picture());
        EXPECT_EQ(Names(folder.Path()), c.names);
        c.check(folder);
    }
}

// The folder takes no new name: replacing falls back to rewriting in place.
void NoNewName(TFileSystemCalls& c)
{
    // Refuses making a file, named or unnamed, with EACCES. Existing names still open for writing,
    // which the rewriting needs.
    c.openat = [](int folder, const char* path, int flags, mode_t mode) {
        if (flags & O_CREAT || (flags & O_TMPFILE) == O_TMPFILE)
            return Refuse(EACCES);
        return Posix().openat(folder, path, flags, mode);
    };
}

// A file system with room for everything, as fstatvfs reports it.
int PlentyOfRoom(int, struct statvfs* st)
{
    *st = {};
    // 1048576 free blocks of 4096 bytes, or 4 GiB, far more than the pictures saved here.
    st->f_frsize = st->f_bsize = 4096;
    st->f_blocks = st->f_bfree = st->f_bavail = 1 << 20;
    return 0;
}

// The file may be written but not read, and there is room.
void WriteOnly(TFileSystemCalls& c)
{
    c.openat = [](int folder, const char* path, int flags, mode_t mode) {
        // Opening for both reading and writing is refused as well, which leaves O_WRONLY as the
        // way to write. The save then has no earlier bytes to put back if a later step fails.
        if (flags & O_CREAT || (flags & O_TMPFILE) == O_TMPFILE || (flags & O_ACCMODE) == O_RDWR)
            return Refuse(EACCES);
        return Posix().openat(folder, path, flags, mode);
    };
    // glibc's stand-in reads the file; the descriptor refuses it.
    c.fallocate = [](int, off_t, off_t) { return EBADF; };
    c.fstatvfs = PlentyOfRoom;
}

// The ways a replacement falls back to rewriting the file in place, and
// each step of that rewriting failing. The file has content longer than the
// picture's; before its room is reserved nothing of it is touched, and when
// a step fails after that its earlier bytes are put back, where it could be
// read.
TEST(SaveToFile, RewritingInPlace)
{
    // kUntouched and kPutBack both end with the earlier bytes and a write error, so the checks
    // below treat them alike. They differ in whether the failure comes before the file's bytes are
    // overwritten or after.
    enum Outcome { kRewritten, kUntouched, kPutBack, kPartlyWritten };
    struct Case {
        const char* name;
        void (*inject)(TFileSystemCalls& calls);
        Outcome outcome;
        std::size_t pictureSize = 50000;
    };
    const Case cases[] = {
        {"the folder takes no new name", NoNewName, kRewritten},
        {"the new file can't have the old owner",
         [](TFileSystemCalls& c) { c.fchown = [](int, uid_t, gid_t) { return Refuse(EPERM); }; }, kRewritten},
        {"the file system reserves no room, and has room",
         [](TFileSystemCalls& c) {
             NoNewName(c);
             c.fallocate = [](int, off_t, off_t) { return EOPNOTSUPP; };
             c.fstatvfs = PlentyOfRoom;
         },
         kRewritten},
        // The picture needs more blocks than the earlier file holds.
        {"the file system reserves no room, and is full",
         [](TFileSystemCalls& c) {
             NoNewName(c);
             c.fallocate = [](int, off_t, off_t) { return EOPNOTSUPP; };
             c.fstatvfs = [](int fd, struct statvfs* st) {
                 PlentyOfRoom(fd, st);
                 // Leaves 10 blocks of 4096 bytes, or 40960. Growing from 100000 to 200000 bytes
                 // takes about 25 such blocks, so the save must refuse before it overwrites
                 // anything.
                 st->f_bavail = 10;
                 return 0;
             };
         },
         kUntouched, 200000},
        {"the file system reserves no room, and its room can't be known",
         [](TFileSystemCalls& c) {
             NoNewName(c);
             c.fallocate = [](int, off_t, off_t) { return EOPNOTSUPP; };
             // Without a figure for the free room the save gives up rather than risk running out
             // halfway through the only copy.
             c.fstatvfs = [](int, struct statvfs*) { return Refuse(ENOSYS); };
         },
         kUntouched},
        {"the disk is full",
         [](TFileSystemCalls& c) {
             NoNewName(c);
             c.fallocate = [](int, off_t, off_t) { return ENOSPC; };
         },
         kUntouched},
        {"the disk fills up while room is reserved",
         [](TFileSystemCalls& c) {
             NoNewName(c);
             // The file grows by what could be had before the room ran out.
             c.fallocate = [](int fd, off_t, off_t) {
                 struct stat st;
                 Posix().fstat(fd, &st);
                 // Leaves the file at 104096 bytes when the reservation fails. It counts as
                 // untouched only if the save cuts it back to 100000.
                 Posix().ftruncate(fd, st.st_size + 4096);
                 return ENOSPC;
             };
         },
         kUntouched},
        {"the file can't be read, and there is room", WriteOnly, kRewritten},
        {"a write fails part way",
         [](TFileSystemCalls& c) {
             NoNewName(c);
             c.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
                 // The first call writes half and raises the counter to 1. The second raises it to
                 // 2 and fails. From the third on, writes work again, so that the earlier bytes
                 // can be put back.
                 if (gCalls++ == 0)
                     return Posix().pwrite(fd, data, size / 2, offset);
                 if (gCalls == 2)
                     return Refuse(EIO);
                 return Posix().pwrite(fd, data, size, offset);
             };
         },
         kPutBack},
        {"cutting to length fails",
         [](TFileSystemCalls& c) {
             NoNewName(c);
             // This call fails for the putting back too. The earlier bytes can still return in
             // full, because the picture is shorter and the file has kept its length of 100000.
             c.ftruncate = [](int, off_t) { return Refuse(EIO); };
         },
         kPutBack},
        {"syncing fails",
         [](TFileSystemCalls& c) {
             NoNewName(c);
             c.fsync = [](int) { return Refuse(EIO); };
         },
         kPutBack},
        {"a write fails part way, the file can't be read",
         [](TFileSystemCalls& c) {
             WriteOnly(c);
             c.pwrite = [](int fd, const void* data, std::size_t size, off_t offset) -> ssize_t {
                 // Later writes all fail, and the earlier bytes could not be read beforehand, so
                 // the file is left as a mixture of the two.
                 if (gCalls++ == 0)
                     return Posix().pwrite(fd, data, size / 2, offset);
                 return Refuse(EIO);
             };
         },
         kPartlyWritten},
    };
    const std::string old(100000, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = Picture(c.pictureSize);
        TempFolder folder;
        const std::string path = folder.File("ポルメカ ～ cat.jpg");
        WriteFile(path, old);
        ::chmod(path.c_str(), 0604);
        // The inode shows that the file was rewritten and not replaced: a rename would bring the
        // new file's own number.
        const ino_t inode = StatOf(path).st_ino;
        TFileSystemCalls calls = Posix();
        c.inject(calls);
        gCalls = 0;
        {
            InjectedCalls injected(calls);
            // A failed rewriting is reported as a write error, even when the cause is a
            // reservation that was refused before the first byte.
            EXPECT_EQ(Save(path, picture), c.outcome == kRewritten ? TSaved::kSaved : TSaved::kWriteError);
        }
        EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"ポルメカ ～ cat.jpg"}));
        EXPECT_EQ(StatOf(path).st_ino, inode) << "the same file";
        EXPECT_EQ(ModeOf(path), 0604u);
        const std::string now = ReadFile(path);
        if (c.outcome == kRewritten) {
            // Compared inside EXPECT_TRUE so that a failure doesn't print 50000 or more bytes of
            // picture.
            EXPECT_TRUE(now == picture);
        } else if (c.outcome == kPartlyWritten) {
            EXPECT_TRUE(now != old && now != picture);
        } else {
            EXPECT_TRUE(now == old) << now.size() << " bytes";
        }
    }
}

// A save killed before its end leaves no temporary where the file system
// has unnamed files, but between naming the new file and renaming it over
// the earlier one; without unnamed files, from its start. The next save in
// the folder takes away what a killed save left, and only that: files of
// ours by name, the user's, held by no save, of one name only.
TEST(SaveToFile, TemporariesOfKilledSavesGoWithTheNextSave)
{
    struct Case {
        const char* name;
        bool unnamed;
        bool killAtRename; // else at the first write
        std::size_t left;
    };
    const Case cases[] = {
        {"killed writing an unnamed file", true, false, 0},
        {"killed before the rename", true, true, 1},
        {"killed writing a named temporary", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("out.jpg");
        WriteFile(path, "earlier picture");
        // The killing calls are installed in the child's copy of the memory, so the parent's own
        // save further down runs with the real ones.
        const pid_t child = ::fork();
        if (child == 0) {
            TFileSystemCalls calls = c.unnamed ? Posix() : WithoutUnnamedFiles();
            // SIGKILL can't be caught, so no destructor gets the chance to clean up. The rename
            // comes after the bytes are written and the file has a temporary name, the first write
            // before that.
            if (c.killAtRename)
                calls.renameat = [](int, const char*, int, const char*) { return ::raise(SIGKILL); };
            else
                calls.pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t { return ::raise(SIGKILL); };
            SetFileSystemCallsForTesting(calls);
            Save(path);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Shows that the save got as far as the killing call. Had it ended otherwise, the child
        // would have exited with 0.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ReadFile(path), "earlier picture");
        std::set<std::string> names = Names(folder.Path());
        EXPECT_EQ(std::count_if(names.begin(), names.end(), IsTemporary), std::ptrdiff_t(c.left));
        // The kernel drops the locks of a dead process, so this save finds the temporary unheld
        // and may remove it.
        EXPECT_EQ(Save(path), TSaved::kSaved);
        EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"out.jpg"}));
    }

    // What the next save leaves alone.
    TempFolder folder;
    // Only the first is to go. The others are held by a lock, have a second link, are one
    // character short, contain other characters than expected, or lack the leading full stop.
    for (const char* name : {".porumeka-Stale1", ".porumeka-Held02", ".porumeka-Two003", ".porumeka-short",
                             ".porumeka-bad!!!", "porumeka-Plain4"})
        WriteFile(folder.File(name), "a temporary?");
    // A save running meanwhile holds its own.
    const int held = ::open(folder.File(".porumeka-Held02").c_str(), O_RDONLY | O_CLOEXEC);
    // A flock lock belongs to the open file, not to the process, so it stands in the way of the
    // save below although both run in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(::link(folder.File(".porumeka-Two003").c_str(), folder.File("second name").c_str()), 0);
    ::mkdir(folder.File(".porumeka-Dir004").c_str(), 0755);
    EXPECT_EQ(::symlink(".porumeka-Stale1", folder.File(".porumeka-Lnk005").c_str()), 0);
    // The expected names are taken from the folder before the save, then corrected by hand for the
    // one that goes and the one that comes.
    std::set<std::string> kept = Names(folder.Path());
    // Only root can give a file away, so the case of another user's temporary is left out for
    // ordinary users.
    if (::geteuid() == 0) {
        WriteFile(folder.File(".porumeka-Nbd006"), "nobody's");
        EXPECT_EQ(::chown(folder.File(".porumeka-Nbd006").c_str(), kNobody, kNobody), 0);
        kept.insert(".porumeka-Nbd006");
    }
    kept.erase(".porumeka-Stale1");
    kept.insert("out.jpg");
    EXPECT_EQ(Save(folder.File("out.jpg")), TSaved::kSaved);
    EXPECT_EQ(Names(folder.Path()), kept);
    ::close(held);

    // Where the file system has no locks, a temporary a day old is taken
    // for left behind.
    WriteFile(folder.File(".porumeka-Old007"), "a temporary?");
    WriteFile(folder.File(".porumeka-New008"), "a temporary?");
    // Sets the access and modification times back by 172800 seconds, well past the limit of one
    // day, while the other new file keeps the present time.
    const timespec twoDaysAgo[2] = {{std::time(nullptr) - 2 * 86400, 0}, {std::time(nullptr) - 2 * 86400, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, folder.File(".porumeka-Old007").c_str(), twoDaysAgo, 0), 0);
    TFileSystemCalls calls = Posix();
    // Only requests that don't wait are refused, with ENOLCK, so the save can't tell by a lock
    // whether a temporary is in use and has to go by its age.
    calls.flock = [](int fd, int operation) { return operation & LOCK_NB ? Refuse(ENOLCK) : Posix().flock(fd, operation); };
    InjectedCalls injected(calls);
    EXPECT_EQ(Save(folder.File("out.jpg")), TSaved::kSaved);
    const std::set<std::string> names = Names(folder.Path());
    EXPECT_EQ(names.count(".porumeka-Old007"), 0u);
    EXPECT_EQ(names.count(".porumeka-New008"), 1u);
    EXPECT_EQ(names.count(".porumeka-Held02"), 1u) << "a held temporary stays whatever its age";
}

// The named temporary of a save without unnamed files is held from its
// start, so that no other save takes it away.
TEST(SaveToFile, ANamedTemporaryIsHeldWhileItIsWritten)
{
    TempFolder folder;
    // Declared before `file`, so it is destroyed after it, and the whole life of the file runs on
    // the injected calls.
    InjectedCalls injected(WithoutUnnamedFiles());
    TOutputFile file(folder.File("out.jpg"));
    std::string temporary;
    // Nothing has been written yet: the temporary and its lock must exist as soon as the
    // constructor returns.
    for (const std::string& name : Names(folder.Path()))
        if (IsTemporary(name))
            temporary = name;
    ASSERT_FALSE(temporary.empty());
    // Opened separately, because a lock taken through a duplicate of the same open file would not
    // conflict. LOCK_NB makes the refusal return at once instead of waiting for a lock that this
    // same thread holds.
    const int other = ::open(folder.File(temporary).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(other);
    // Another save in the folder meanwhile leaves it be.
    EXPECT_EQ(Save(folder.File("other.jpg")), TSaved::kSaved);
    EXPECT_EQ(Names(folder.Path()).count(temporary), 1u);
    const std::string picture = Picture();
    // The first save is finished only after the second one has cleaned the folder, which shows
    // that its temporary was still usable and could take its name.
    ASSERT_TRUE(file.Write(picture.data(), picture.size()));
    ASSERT_TRUE(file.Close());
    file.Commit();
    EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"out.jpg", "other.jpg"}));
}

} // namespace
} // namespace porumeka
