// Windows' file access behind the shared file interface: names in any
// script, the save that never harms an earlier file, and the refusals.
#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"
#include "platform/win32/Wide.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

namespace porumeka {
namespace {

// A fresh folder of its own for each test, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        path_ = Utf8(base) + "porumeka-fileio-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter_++);
        CreateDirectoryW(Wide(path_).c_str(), nullptr);
    }
    ~TempFolder()
    {
        for (const std::string& name : Names()) {
            const std::wstring file = Wide(File(name));
            SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(file.c_str()))
                RemoveDirectoryW(file.c_str());
        }
        RemoveDirectoryW(Wide(path_).c_str());
    }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(Wide(path_ + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::string name = Utf8(found.cFileName);
            if (name != "." && name != "..")
                names.insert(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

private:
    static inline int counter_ = 0;
    std::string path_;
};

std::string Read(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void Save(const std::string& path, const std::string& content)
{
    TOutputFile file(path);
    ASSERT_TRUE(file.Write(content.data(), content.size()));
    ASSERT_TRUE(file.Close());
    file.Commit();
}

// 表 and ソ end in the byte 0x5C ('\') in code page 932; 한글 and the emoji
// are outside it.
const char* const kNames[] = {"plain.jpg", "\xE8\xA1\xA8.jpg", "\xE3\x82\xBD.bmp", "\xED\x95\x9C\xEA\xB8\x80.jpg",
                              "\xF0\x9F\x98\x80 x.jpg"};

TEST(Win32FileIO, SavesAndReadsNamesInAnyScript)
{
    for (const char* name : kNames) {
        TempFolder folder;
        const std::string path = folder.File(name);
        Save(path, "first");
        EXPECT_EQ(Read(path), "first") << name;
        // A second save replaces the first, and no temporary file stays.
        Save(path, std::string(100000, 'x'));
        EXPECT_EQ(Read(path), std::string(100000, 'x')) << name;
        EXPECT_EQ(folder.Names(), std::set<std::string>{name});
    }
}

TEST(Win32FileIO, ReadingRefusesMissingFilesAndFolders)
{
    TempFolder folder;
    CreateDirectoryW(Wide(folder.File("sub")).c_str(), nullptr);
    for (const std::string& path : {folder.File("missing.jpg"), folder.File("sub")}) {
        try {
            ReadWholeFile(path);
            ADD_FAILURE() << path << " was read";
        } catch (const EFOpenError& e) {
            EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
        }
    }
}

TEST(Win32FileIO, SavingRefusesWhatCannotBeWrittenAndLeavesItAlone)
{
    TempFolder folder;
    CreateDirectoryW(Wide(folder.File("sub")).c_str(), nullptr);
    Save(folder.File("locked.jpg"), "earlier");
    SetFileAttributesW(Wide(folder.File("locked.jpg")).c_str(), FILE_ATTRIBUTE_READONLY);
    const std::set<std::string> before = folder.Names();
    for (const std::string& path :
         {folder.File("locked.jpg"), folder.File("sub"), folder.File("missing\\x.jpg"), folder.File("bad|name.jpg")}) {
        EXPECT_THROW(TOutputFile file(path), EFCreateError) << path;
    }
    EXPECT_EQ(Read(folder.File("locked.jpg")), "earlier");
    EXPECT_EQ(folder.Names(), before);
}

TEST(Win32FileIO, AnUncommittedFileLeavesTheEarlierOneAsItWas)
{
    TempFolder folder;
    const std::string path = folder.File("\xE8\xA1\xA8.jpg");
    Save(path, "earlier");
    {
        TOutputFile file(path);
        ASSERT_TRUE(file.Write("later", 5));
        EXPECT_EQ(folder.Names().size(), 2u); // the temporary file beside it
    }
    {
        // Committing before closing fails and changes nothing either.
        TOutputFile file(path);
        ASSERT_TRUE(file.Write("later", 5));
        EXPECT_THROW(file.Commit(), EFCreateError);
    }
    EXPECT_EQ(Read(path), "earlier");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"\xE8\xA1\xA8.jpg"});
}

} // namespace
} // namespace porumeka
