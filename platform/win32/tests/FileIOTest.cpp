// Windows' file access behind the shared file interface: names in any
// script, the save that never harms an earlier file, and the refusals.
#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"
#include "platform/win32/Wide.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <set>
#include <string>

namespace porumeka {
namespace {

// A fresh folder of its own for each test, removed with everything in it.
class TempFolder {
public:
    // The process id keeps test programs running side by side apart, and the counter keeps apart
    // the folders one process makes, as in porumeka-fileio-4321-0 and then porumeka-fileio-4321-1.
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
            // DeleteFileW refuses a read-only file, such as the locked.jpg one test makes, so the
            // attribute is cleared first.
            SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            // DeleteFileW fails on a folder, and the entry is then tried as one.
            if (!DeleteFileW(file.c_str()))
                RemoveDirectoryW(file.c_str());
        }
        RemoveDirectoryW(Wide(path_).c_str());
    }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

    // Lists files and subfolders by name. Being a sorted set, the result can be compared whole
    // with the expected names, whatever order Windows finds them in; a folder that can't be
    // searched gives an empty set.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(Wide(path_ + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::string name = Utf8(found.cFileName);
            // Windows lists these two entries in an ordinary folder; kept, they would spoil the
            // comparisons and be handed to the destructor for deletion.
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

// Takes a save through its required order: write, close, commit. A failed ASSERT leaves this
// helper before Commit but does not end the calling test, whose later checks still run.
void Save(const std::string& path, const std::string& content, const std::string& modeOf = std::string())
{
    TOutputFile file(path, modeOf);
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
        // A new folder for each name, so that the check of its contents expects just that one
        // name.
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

// A missing file and a folder must both raise EFOpenError; an exception of another type escapes
// the handler and fails the test as well.
TEST(Win32FileIO, ReadingRefusesMissingFilesAndFolders)
{
    TempFolder folder;
    CreateDirectoryW(Wide(folder.File("sub")).c_str(), nullptr);
    for (const std::string& path : {folder.File("missing.jpg"), folder.File("sub")}) {
        try {
            ReadWholeFile(path);
            ADD_FAILURE() << path << " was read";
        } catch (const EFOpenError& e) {
            // The message has to contain the full path as UTF-8, so that the user can tell which
            // file was meant.
            EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
        }
    }
}

// Tries four obstacles: a read-only file, a folder in the output's place, a parent folder that
// does not exist, and a name with a character Windows forbids.
TEST(Win32FileIO, SavingRefusesWhatCannotBeWrittenAndLeavesItAlone)
{
    TempFolder folder;
    CreateDirectoryW(Wide(folder.File("sub")).c_str(), nullptr);
    Save(folder.File("locked.jpg"), "earlier");
    SetFileAttributesW(Wide(folder.File("locked.jpg")).c_str(), FILE_ATTRIBUTE_READONLY);
    // Taken once the setup is done, so that a temporary file left by any refused save shows up as
    // a difference at the end.
    const std::set<std::string> before = folder.Names();
    for (const std::string& path :
         {folder.File("locked.jpg"), folder.File("sub"), folder.File("missing\\x.jpg"), folder.File("bad|name.jpg")}) {
        // The refusal has to come from the constructor, before the caller has written any content.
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
        // The inner scope ends the object without Commit, so its destructor has to discard the
        // temporary file.
        TOutputFile file(path);
        ASSERT_TRUE(file.Write("later", 5));
        EXPECT_EQ(folder.Names().size(), 2u); // the temporary file beside it
    }
    {
        // Committing before closing fails and changes nothing either.
        TOutputFile file(path);
        ASSERT_TRUE(file.Write("later", 5));
        // Here the content is written but Close is left out, which Commit must refuse.
        EXPECT_THROW(file.Commit(), EFCreateError);
    }
    // Checked after both objects are gone, so that their destructors' cleanup is covered too.
    EXPECT_EQ(Read(path), "earlier");
    EXPECT_EQ(folder.Names(), std::set<std::string>{"\xE8\xA1\xA8.jpg"});
}

// A link of the user's own by the output's name has its target written,
// and stays; a link to nothing is refused.
TEST(Win32FileIO, AUsersOwnLinkHasItsTargetWritten)
{
    TempFolder folder;
    // The target lies in another folder than the link, so a save that merely replaced out.jpg
    // would leave real.jpg with its earlier content.
    CreateDirectoryW(Wide(folder.File("pictures")).c_str(), nullptr);
    Save(folder.File("pictures\\real.jpg"), "earlier");
    const std::wstring link = Wide(folder.File("out.jpg"));
    // The flag lets an account without administrator rights make the link where Windows is set to
    // allow it; elsewhere the test is skipped.
    if (!CreateSymbolicLinkW(link.c_str(), Wide(folder.File("pictures\\real.jpg")).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic links can be made here (error " << GetLastError() << ")";
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the link that was made is not there as a reparse point (Wine makes none)";
    Save(folder.File("out.jpg"), "later");
    EXPECT_EQ(Read(folder.File("pictures\\real.jpg")), "later");
    // GetFileAttributesW reports on the link itself and not on its target, so this bit shows that
    // the link is still there.
    EXPECT_TRUE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << "the link was replaced";
    // The link and its absent target get separate folders, so that a file created through the link
    // would show up in an otherwise empty one.
    TempFolder other;
    TempFolder nowhere;
    const std::wstring dangling = Wide(other.File("out.jpg"));
    ASSERT_TRUE(CreateSymbolicLinkW(dangling.c_str(), Wide(nowhere.File("missing.jpg")).c_str(),
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
    EXPECT_THROW(TOutputFile file(other.File("out.jpg")), EFCreateError);
    EXPECT_TRUE(nowhere.Names().empty());
}

// An existing output of another user's is neither written nor replaced.
TEST(Win32FileIO, AnotherUsersFileIsLeftAlone)
{
    TempFolder folder;
    const std::string path = folder.File("out.jpg");
    Save(path, "bait");
    PSID users = nullptr;
    // This is the well-known identifier of the built-in Users group, which stands in for another
    // owner.
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-545", &users));
    // Giving a file away usually takes a privilege the test may lack, so the result is kept and
    // the owner is read back before anything is concluded.
    const DWORD set = SetNamedSecurityInfoW(&Wide(path)[0], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, users,
                                            nullptr, nullptr, nullptr);
    LocalFree(users);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = Wide(path);
    ASSERT_EQ(GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                    nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(owner, &text);
    const std::wstring ownerText = text != nullptr ? text : L"";
    LocalFree(text);
    // `owner` points into the descriptor, so this must wait until the owner has been turned into
    // text.
    LocalFree(descriptor);
    if (set != ERROR_SUCCESS || ownerText != L"S-1-5-32-545")
        GTEST_SKIP() << "a file can't be given another owner here (error " << set << ")";
    EXPECT_THROW(TOutputFile file(path), EFCreateError);
    EXPECT_EQ(Read(path), "bait");
    // The refused save must not leave a temporary file beside the output either.
    EXPECT_EQ(folder.Names(), std::set<std::string>{"out.jpg"});
}

// The access rights of a file, as text.
std::wstring AccessRights(const std::string& path)
{
    // The text form lets two files' rights be compared with ==. An empty string means they could
    // not be read.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = Wide(path);
    if (GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                         nullptr);
    const std::wstring rights = text != nullptr ? text : L"";
    LocalFree(text);
    LocalFree(descriptor);
    return rights;
}

// A picture with access rights other than its folder gives (the owner's
// alone here) has them passed to its new framed copy; one with its folder's
// leaves the copy its folder's.
TEST(Win32FileIO, ANewFileTakesThePicturesAccessRights)
{
    TempFolder folder;
    const std::string picture = folder.File("picture.jpg");
    Save(picture, "the picture");
    // Saved while the picture still has the rights it got from the folder; this copy serves again
    // at the end as the one that must differ.
    Save(folder.File("plain copy.jpg"), "framed", picture);
    EXPECT_EQ(AccessRights(folder.File("plain copy.jpg")), AccessRights(picture));

    const std::wstring folders = AccessRights(picture);
    PSECURITY_DESCRIPTOR own = nullptr;
    // P protects the list from entries inherited from the folder; the two entries give full access
    // to the owner and to the system account.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)", SDDL_REVISION_1,
                                                                     &own, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    GetSecurityDescriptorDacl(own, &present, &list, &defaulted);
    const DWORD set = SetNamedSecurityInfoW(&Wide(picture)[0], SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, list, nullptr);
    // `list` points into this block, so it is freed after the rights have been set.
    LocalFree(own);
    const std::wstring pictures = AccessRights(picture);
    // Success alone is not enough: unless the rights read back differ from the folder's, the
    // checks below would prove nothing.
    if (set != ERROR_SUCCESS || pictures == folders)
        GTEST_SKIP() << "a file's access rights can't be changed here (error " << set << ")";
    Save(folder.File("new.jpg"), "framed", picture);
    EXPECT_EQ(AccessRights(folder.File("new.jpg")), pictures);
    // The earlier copy keeps the folder's rights: they are settled when a file is saved and do not
    // follow the picture afterwards.
    EXPECT_NE(AccessRights(folder.File("plain copy.jpg")), pictures);
}

// The next save removes the temporaries killed saves left, but not one a
// save still holds, nor files that only look like them.
TEST(Win32FileIO, TemporariesOfKilledSavesGoWithTheNextSave)
{
    TempFolder folder;
    // The first two names end in eight hexadecimal digits, the form of a real temporary. The third
    // is too short, and the fourth ends in x, which is no such digit.
    for (const char* name : {".porumeka-0123abcd", ".porumeka-4567cdef", ".porumeka-short", ".porumeka-0123abcx"})
        CloseHandle(CreateFileW(Wide(folder.File(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    // Opened with no sharing, so deleting this file fails for as long as the handle is open, as it
    // would during a running save.
    const HANDLE held = CreateFileW(Wide(folder.File(".porumeka-4567cdef")).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Save(folder.File("out.jpg"), "the picture");
    // Closed before the folder's destructor runs, which could not delete the file otherwise.
    CloseHandle(held);
    // Of the four planted names just .porumeka-0123abcd is gone.
    EXPECT_EQ(folder.Names(),
              (std::set<std::string>{".porumeka-4567cdef", ".porumeka-short", ".porumeka-0123abcx", "out.jpg"}));
}

} // namespace
} // namespace porumeka
