/*
 * Runs ReadWholeFile on real files: ordinary ones of several sizes, one under /proc, and names
 * that must be refused. Tests that need files of their own make them in a TempFolder, which lasts
 * until the test's scope ends.
 */
#include "Exception.h"
#include "FileIO.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace porumeka {
namespace {

// A fresh folder of its own for each test, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable
        // array, not a literal.
        char pattern[] = "/tmp/porumeka-fileio-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder()
    {
        // With an error code remove_all reports a file system failure instead of throwing it,
        // which would end the program if it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& content)
{
    // The stream is a temporary, closed at the end of this statement, so the content can be read
    // back as soon as the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

TEST(ReadWholeFile, ReadsEveryByte)
{
    TempFolder folder;
    // An empty file starts with the 64 KiB guess and ends at the first read. For 65536 bytes the
    // buffer has 65537, and the spare byte lets the next read find the end without growing.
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
            // Reached only when nothing was thrown; an exception of another kind leaves the
            // handler below and fails the test too.
            ADD_FAILURE() << name;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + name + " は開けません");
        }
    }
}

TEST(ReadWholeFile, RefusesUnreadableFiles)
{
    // Permission bits don't keep root from reading, so the 0200 set below would refuse nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempFolder folder;
    WriteFile(folder.File("locked.bmp"), "BM");
    ::chmod(folder.File("locked.bmp").c_str(), 0200);
    EXPECT_THROW(ReadWholeFile(folder.File("locked.bmp")), EFOpenError);
}

} // namespace
} // namespace porumeka
