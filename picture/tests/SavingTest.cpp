#include "picture/Saving.h"

#include "platform/formats/Jpeg.h"
#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"
#include "platform/system/Paths.h"
#include "testing/Files.h"
#ifndef _WIN32
#include "platform/posix/FileSystemCalls.h"
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include <jerror.h>
#include <jpeglib.h>

namespace porumeka {
namespace {

TEST(OutputPath, BesideTheSourceWithTheNewExtension)
{
    struct Case { const char* source; const char* output; };
    // Every source path ends with the blank the argument intake adds.
    const Case cases[] = {
        {"/pics/cat.jpg ", "/pics/ポルメカ ～ cat.jpg"},
        {"/pics/Cat.JPEG ", "/pics/ポルメカ ～ Cat.jpg"},
        {"/pics/scan.bmp ", "/pics/ポルメカ ～ scan.jpg"},
        {"/pics/cat ", "/pics/ポルメカ ～ cat .jpg"},
        {"/my.pics/cat ", "/my.pics/ポルメカ ～ cat .jpg"},
        {"/pics/archive.tar.gz ", "/pics/ポルメカ ～ archive.tar.jpg"},
        {"cat.jpg ", "ポルメカ ～ cat.jpg"},
        {"写真/表.jpg ", "写真/ポルメカ ～ 表.jpg"},
        {"/写真/ソ.bmp ", "/写真/ポルメカ ～ ソ.jpg"},
        {"/a.jpg /b.jpg ", "/a.jpg /ポルメカ ～ b.jpg"},
#ifdef _WIN32
        // Windows' separators: '\\', the drive's ':' and '/'.
        {"C:\\My Pictures\\cat.jpg ", "C:\\My Pictures\\ポルメカ ～ cat.jpg"},
        {"C:cat.bmp ", "C:ポルメカ ～ cat.jpg"},
        {"\\\\server\\share\\写真\\ソ.bmp ", "\\\\server\\share\\写真\\ポルメカ ～ ソ.jpg"},
        {"C:\\my.pics/cat ", "C:\\my.pics/ポルメカ ～ cat .jpg"},
        {"D:\\a.b\\c ", "D:\\a.b\\ポルメカ ～ c .jpg"},
#else
        {"/pics/back\\slash:colon.jpg ", "/pics/ポルメカ ～ back\\slash:colon.jpg"},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPathFor(c.source), c.output) << c.source;
}

TEST(OutputPath, SavedMessageNamesThePictureArea)
{
    EXPECT_EQ(SavedMessage(554, 553), "554 x 553 のポルメカ形式で保存しました。");
    EXPECT_EQ(SavedMessage(434, 433), "434 x 433 のポルメカ形式で保存しました。");
}

// A file by the output's name that is the source picture under another
// name is refused with the creation error, before anything is written.
TEST(OutputPath, TheSourcePictureIsNeverTheOutput)
{
    namespace fs = std::filesystem;
    const samples::ScratchFolder folder("saving");
    const auto file = [&](const char* name) { return folder.File(name); };
    std::ofstream(file("cat.jpg")) << "the picture";
    std::ofstream(file("other.jpg")) << "the picture";
    std::error_code ignored;
    fs::create_hard_link(file("cat.jpg"), file("second-name.jpg"));
    const bool links = (fs::create_symlink(file("cat.jpg"), file("link.jpg"), ignored), !ignored) &&
                       (fs::create_symlink(file("other.jpg"), file("link-elsewhere.jpg"), ignored), !ignored);

    struct Case { const char* output; bool refused; bool needsLinks; };
    const Case cases[] = {
        {"missing.jpg", false, false},
        {"other.jpg", false, false},       // the same bytes, another file
        {"second-name.jpg", true, false},  // a hard link of the source
        {"link.jpg", true, true},
        {"link-elsewhere.jpg", false, true},
    };
    const std::string source = file("cat.jpg") + " ";
    for (const Case& c : cases) {
        if (c.needsLinks && !links)
            continue;
        const std::string output = file(c.output);
        if (c.refused) {
            try {
                CheckOutputIsNotTheSource(output, source);
                ADD_FAILURE() << c.output << " was taken as a place to save";
            } catch (const EFCreateError& e) {
                EXPECT_EQ(e.Message(), EFCreateError(output).Message());
            }
        } else {
            EXPECT_NO_THROW(CheckOutputIsNotTheSource(output, source)) << c.output;
        }
    }
}

// A picture ready to save.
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

// The whole file, or nothing where there is none (FileIO takes UTF-8
// names on every system).
std::string Content(const std::string& path)
{
    if (!FileExists(path))
        return std::string();
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The save beside the source: the encoded bytes under the output name, a
// new file no more readable than the picture; the encoder's and the file
// system's failures as the errors the user sees, nothing left behind.
TEST(SaveBesideSource, SavesTheEncodedPictureNoMoreReadableThanTheSource)
{
    namespace fs = std::filesystem;
    const samples::ScratchFolder folder("beside");
    const std::string inside = folder.Path() + kPathDelimiters[0];
    const std::string source = inside + "cat.jpg";
    std::ofstream(source) << "the picture";
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    const std::string output = SaveBesideSource(Snapshot(), source + " ");
    EXPECT_EQ(output, inside + "ポルメカ ～ cat.jpg");
    const std::vector<std::uint8_t> bytes = Snapshot().SaveToBytes();
    EXPECT_EQ(Content(output), std::string(bytes.begin(), bytes.end()));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "as private as the picture";
#endif

    // An encoder error leaves no file.
    TJPEGImage empty;
    empty.Assign(TBitmap());
    try {
        SaveBesideSource(empty, inside + "empty.jpg ");
        ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Code(), JERR_EMPTY_IMAGE);
    }
    EXPECT_FALSE(FileExists(inside + "ポルメカ ～ empty.jpg"));

#ifndef _WIN32
    // The disk filling up: the JPEG error, the earlier file as it was.
    {
        TOutputFile earlier(output);
        ASSERT_TRUE(earlier.Write("earlier picture", 15) && earlier.Close());
        earlier.Commit();
    }
    TFileSystemCalls calls = PosixFileSystemCalls();
    calls.pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const TFileSystemCalls previous = SetFileSystemCallsForTesting(calls);
    try {
        SaveBesideSource(Snapshot(), source + " ");
        ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Code(), JERR_FILE_WRITE);
        EXPECT_EQ(e.Message(), "JPEG エラー #" + std::to_string(JERR_FILE_WRITE));
    }
    SetFileSystemCallsForTesting(previous);
    EXPECT_EQ(Content(output), "earlier picture");
#endif

    // A folder that isn't there: the creation error.
    const std::string missing = inside + "missing" + kPathDelimiters[0] + "cat.jpg";
    try {
        SaveBesideSource(Snapshot(), missing + " ");
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), EFCreateError(OutputPathFor(missing + " ")).Message());
    }
}

} // namespace
} // namespace porumeka
